// heartwell-widget timeline [--family F] [--scale N] [--out PATH]

#include "host/request_command.h"

namespace hw::host {

void registerTimelineCommand(CLI::App& app, CommandContext& context) {
  addRequestCommand(app, context, hosting::RequestKind::timeline,
                    "Ask for a timeline, draw its entry and print when to reload");
}

}  // namespace hw::host
