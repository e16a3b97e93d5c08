// heartwell-widget snapshot [--family F] [--scale N] [--out PATH]

#include "host/request_command.h"

namespace hw::host {

void registerSnapshotCommand(CLI::App& app, CommandContext& context) {
  addRequestCommand(app, context, hosting::RequestKind::snapshot,
                    "Ask for a snapshot (sign-in and download included) and draw it");
}

}  // namespace hw::host
