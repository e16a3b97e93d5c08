#pragma once

#include <CLI/CLI.hpp>

#include "host/session.h"
#include "widget/heartwell_widget.h"

namespace hw::host {

// Each subcommand of heartwell-widget registers itself on the program's command line and
// sets `exitCode` when it runs. One file per subcommand.
struct CommandContext {
  explicit CommandContext(HostSession& session_) : session(session_) {}

  int exitCode = 0;
  // The widgets the program offers; the drawing commands hand them to the host.
  widget::HeartwellWidgetBundle bundle;
  // What the commands work with, made as they need it.
  HostSession& session;
};

void registerInspectCommand(CLI::App& app, CommandContext& context);
void registerPhotoCommand(CLI::App& app, CommandContext& context);
void registerPlaceholderCommand(CLI::App& app, CommandContext& context);
void registerSnapshotCommand(CLI::App& app, CommandContext& context);
void registerTimelineCommand(CLI::App& app, CommandContext& context);
void registerRunCommand(CLI::App& app, CommandContext& context);

}  // namespace hw::host
