#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "host/commands.h"
#include "hosting/host_request.h"

namespace hw::host {

// The options of placeholder, snapshot and timeline.
struct RequestCommandOptions {
  std::string family = "all";
  double scale = 2;
  std::string out;
  bool noContainerBackgrounds = false;  // draw as a host without container backgrounds
  bool redacted = false;                // the placeholder's texts as bars
};

// Adds the subcommand `name` that asks the provider for one `kind` answer, draws it to PNG
// and prints its line.
void addRequestCommand(CLI::App& app, CommandContext& context, hosting::RequestKind kind,
                       const std::string& description);

// The checks every drawing command puts on its options.
CLI::Validator familyValidator();
CLI::Validator scaleValidator();

}  // namespace hw::host
