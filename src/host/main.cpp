#include <CLI/CLI.hpp>

#include "app/production.h"
#include "env/executor.h"
#include "host/commands.h"
#include "host/session.h"

// Subcommands, one file each.

int main(int argc, char** argv) {
  // The main queue belongs to this thread: a command that waits for an answer drains it
  // here, and the production wiring posts its main-queue work (sign-in outcomes, photos) to
  // it. Never destroyed: work on other threads may still post to it while the process ends.
  auto* mainQueue = new hw::env::MainQueue();
  hw::app::useMainQueue(*mainQueue);
  // Nothing is made here: the session asks the wiring for each part when a command first
  // needs it.
  hw::host::HostSession session({&hw::app::env, mainQueue, &hw::app::provider, &hw::app::photos});

  CLI::App app{"heartwell-widget: the Moments widget of the heartwell journal"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "heartwell-widget " HEARTWELL_VERSION);
  hw::host::CommandContext context(session);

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
