#include "host/widget_output.h"

#include <algorithm>

#include "widget/view/renderer.h"

namespace hw::host {

namespace {
std::optional<std::vector<WidgetFamily>> familiesOf(const WidgetConfiguration& configuration,
                                                    const std::string& family, std::string& error) {
  if (family == "all") return configuration.supportedFamilies;
  const auto named = familyNamed(family);
  const auto& supported = configuration.supportedFamilies;
  if (!named || std::find(supported.begin(), supported.end(), *named) == supported.end()) {
    error = "unknown widget family \"" + family + "\" (small, medium, large or all)";
    return std::nullopt;
  }
  return std::vector<WidgetFamily>{*named};
}

std::filesystem::path fileName(WidgetFamily family) {
  return std::string(shortName(family)) + ".png";
}
}  // namespace

std::optional<OutputPlan> planOutputs(const WidgetConfiguration& configuration,
                                      const std::string& family, const std::string& out,
                                      std::string& error) {
  const auto families = familiesOf(configuration, family, error);
  if (!families) return std::nullopt;
  if (family == "all") return planDirectory(configuration, family, out.empty() ? "." : out, error);
  OutputPlan plan;
  plan.files.emplace_back(families->front(),
                          out.empty() ? fileName(families->front()) : std::filesystem::path(out));
  return plan;
}

std::optional<OutputPlan> planDirectory(const WidgetConfiguration& configuration,
                                        const std::string& family,
                                        const std::filesystem::path& directory,
                                        std::string& error) {
  const auto families = familiesOf(configuration, family, error);
  if (!families) return std::nullopt;
  OutputPlan plan;
  for (WidgetFamily each : *families) plan.files.emplace_back(each, directory / fileName(each));
  return plan;
}

std::string writeEntryPngs(const WidgetConfiguration& configuration, const HeartwellEntry& entry,
                           const OutputPlan& plan, double scale, WidgetRenderer& renderer,
                           HostCapabilities host) {
  const view::View body = configuration.content(entry, host);
  for (const auto& [family, path] : plan.files) {
    std::error_code ignored;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
    const Bitmap bitmap = renderer.render(body, family, scale, host);
    if (!bitmap.valid()) return "cannot draw the " + std::string(shortName(family)) + " widget";
    if (std::string error = view::writePngAtomically(bitmap, path); !error.empty()) return error;
  }
  return {};
}

}  // namespace hw::host
