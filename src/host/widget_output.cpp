#include "host/widget_output.h"

#include <algorithm>

#include "widget/view/png_encoder.h"

namespace hw::host {

namespace {
platform::Result<std::vector<WidgetFamily>> familiesOf(const WidgetConfiguration& configuration,
                                                       const std::string& family) {
  if (family == "all") return configuration.supportedFamilies;
  const auto named = familyNamed(family);
  const auto& supported = configuration.supportedFamilies;
  if (!named || std::find(supported.begin(), supported.end(), *named) == supported.end()) {
    return platform::Status(
        platform::StatusCode::invalidData,
        "unknown widget family \"" + family + "\" (small, medium, large or all)");
  }
  return std::vector<WidgetFamily>{*named};
}

std::filesystem::path fileName(WidgetFamily family) {
  return std::string(shortName(family)) + ".png";
}
}  // namespace

platform::Result<OutputPlan> planOutputs(const WidgetConfiguration& configuration,
                                         const std::string& family, const std::string& out) {
  const auto families = familiesOf(configuration, family);
  if (!families) return families.status();
  if (family == "all") return planDirectory(configuration, family, out.empty() ? "." : out);
  OutputPlan plan;
  plan.files.emplace_back(families->front(),
                          out.empty() ? fileName(families->front()) : std::filesystem::path(out));
  return plan;
}

platform::Result<OutputPlan> planDirectory(const WidgetConfiguration& configuration,
                                           const std::string& family,
                                           const std::filesystem::path& directory) {
  const auto families = familiesOf(configuration, family);
  if (!families) return families.status();
  OutputPlan plan;
  for (WidgetFamily each : *families) plan.files.emplace_back(each, directory / fileName(each));
  return plan;
}

platform::Status writeEntryPngs(const WidgetConfiguration& configuration,
                                const HeartwellEntry& entry, const OutputPlan& plan, double scale,
                                WidgetRenderer& renderer, platform::Files& files,
                                HostCapabilities host, view::DrawOptions draw) {
  const view::View body = configuration.content(entry, host);
  platform::WriteOptions options;
  options.createFolders = true;
  for (const auto& [family, path] : plan.files) {
    const Bitmap bitmap = renderer.render(body, family, scale, host, draw);
    const auto png = bitmap.valid() ? view::encodePng(bitmap) : std::nullopt;
    if (!png) {
      return platform::Status(platform::StatusCode::invalidData,
                              "cannot draw the " + std::string(shortName(family)) + " widget");
    }
    if (auto written = files.writeAtomically(path, *png, options); !written.ok()) return written;
  }
  return {};
}

}  // namespace hw::host
