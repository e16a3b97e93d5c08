#pragma once

#include <CLI/CLI.hpp>

namespace hw::host {

// Each subcommand of heartwell-widget registers itself on the program's command line and
// sets `exitCode` when it runs. One file per subcommand.
struct CommandContext {
  int exitCode = 0;
};

void registerInspectCommand(CLI::App& app, CommandContext& context);
void registerPhotoCommand(CLI::App& app, CommandContext& context);

}  // namespace hw::host
