// heartwell-widget placeholder [--family F] [--scale N] [--out PATH]

#include "host/request_command.h"

namespace hw::host {

void registerPlaceholderCommand(CLI::App& app, CommandContext& context) {
  addRequestCommand(app, context, hosting::RequestKind::placeholder,
                    "Draw the placeholder the host shows before anything is loaded");
}

}  // namespace hw::host
