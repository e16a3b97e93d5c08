#include <CLI/CLI.hpp>

#include "host/commands.h"

// Subcommands, one file each.

int main(int argc, char** argv) {
  CLI::App app{"heartwell-widget: the Moments widget of the heartwell journal"};
  app.require_subcommand(1);
  hw::host::CommandContext context;

  // Registrations, one line each.
  hw::host::registerInspectCommand(app, context);
  hw::host::registerPhotoCommand(app, context);
  hw::host::registerPlaceholderCommand(app, context);
  hw::host::registerSnapshotCommand(app, context);
  hw::host::registerTimelineCommand(app, context);
  hw::host::registerRunCommand(app, context);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  return context.exitCode;
}
