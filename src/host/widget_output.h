#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "env/files.h"
#include "env/status.h"
#include "moments/heartwell_entry.h"
#include "widget/heartwell_widget.h"
#include "widget/widget_renderer.h"

namespace hw::host {

// Which families go to which PNG files.
struct OutputPlan {
  std::vector<std::pair<WidgetFamily, std::filesystem::path>> files;
};

// How a host draws entries to files: the widget, the files, the pixels per point and what
// the host it stands for can do.
struct Drawing {
  widget::WidgetConfiguration configuration;
  OutputPlan plan;
  double scale = 2;
  widget::HostCapabilities host;
  bool redacted = false;  // texts as bars, as a host shows content it does not have yet
};

// `family` is "small", "medium", "large" or "all" (every family the widget supports, in its
// order). For one family `out` is the file (default: "<family>.png"); for all it is the
// directory that receives "small.png", "medium.png" and "large.png" (default: the current
// directory). An invalidData status for a family the widget does not support.
env::Result<OutputPlan> planOutputs(const widget::WidgetConfiguration& configuration,
                                    const std::string& family, const std::string& out);

// The directory form of the plan: every family of `family` as "<family>.png" in `directory`.
env::Result<OutputPlan> planDirectory(const widget::WidgetConfiguration& configuration,
                                      const std::string& family,
                                      const std::filesystem::path& directory);

// Draws `entry` for every file of the plan at `scale` and writes each PNG atomically
// through `files`, creating missing directories. The status of the first failure.
env::Status writeEntryPngs(const widget::WidgetConfiguration& configuration,
                           const HeartwellEntry& entry, const OutputPlan& plan, double scale,
                           widget::WidgetRenderer& renderer, env::Files& files,
                           widget::HostCapabilities host = {}, view::DrawOptions draw = {});

}  // namespace hw::host
