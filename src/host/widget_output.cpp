/*
 * Decides which PNG file each widget family goes to, then renders one entry into those files. Both
 * planning functions resolve the family name through familiesOf(), so they reject the same names,
 * and writeEntryPngs() walks the finished plan in order. Planning writes nothing, which lets a
 * caller refuse bad options before it asks for an entry.
 */
#include "host/widget_output.h"

#include <algorithm>

#include "widget/view/png_encoder.h"

namespace hw::host {

namespace {
env::Result<std::vector<WidgetFamily>> familiesOf(const widget::WidgetConfiguration& configuration,
                                                  const std::string& family) {
  if (family == "all") return configuration.supportedFamilies;
  const auto named = widget::familyNamed(family);
  const auto& supported = configuration.supportedFamilies;
  // A name that is no family and a family this widget does not support get the same error.
  if (!named || std::find(supported.begin(), supported.end(), *named) == supported.end()) {
    return env::Status(env::StatusCode::invalidData,
                       "unknown widget family \"" + family + "\" (small, medium, large or all)");
  }
  return std::vector<WidgetFamily>{*named};
}

std::filesystem::path fileName(WidgetFamily family) {
  return std::string(widget::shortName(family)) + ".png";
}
}  // namespace

env::Result<OutputPlan> planOutputs(const widget::WidgetConfiguration& configuration,
                                    const std::string& family, const std::string& out) {
  const auto families = familiesOf(configuration, family);
  if (!families) return families.status();
  // With `all` and an empty `out`, the small file becomes ./small.png. With `medium`, an empty
  // `out` gives medium.png, and `a.png` is used as it stands.
  if (family == "all") return planDirectory(configuration, family, out.empty() ? "." : out);
  OutputPlan plan;
  plan.files.emplace_back(families->front(),
                          out.empty() ? fileName(families->front()) : std::filesystem::path(out));
  return plan;
}

env::Result<OutputPlan> planDirectory(const widget::WidgetConfiguration& configuration,
                                      const std::string& family,
                                      const std::filesystem::path& directory) {
  const auto families = familiesOf(configuration, family);
  if (!families) return families.status();
  OutputPlan plan;
  for (WidgetFamily each : *families) plan.files.emplace_back(each, directory / fileName(each));
  return plan;
}

env::Status writeEntryPngs(const widget::WidgetConfiguration& configuration,
                           const HeartwellEntry& entry, const OutputPlan& plan, double scale,
                           widget::WidgetRenderer& renderer, env::Files& files,
                           widget::HostCapabilities host, view::DrawOptions draw) {
  // The content is built once and rendered anew for each family.
  const view::View body = configuration.content(entry, host);
  env::WriteOptions options;
  options.createFolders = true;
  for (const auto& [family, path] : plan.files) {
    const Bitmap bitmap = renderer.render(body, family, scale, host, draw);
    const auto png = bitmap.valid() ? view::encodePng(bitmap) : std::nullopt;
    if (!png) {
      return env::Status(env::StatusCode::invalidData,
                         "cannot draw the " + std::string(widget::shortName(family)) + " widget");
    }
    // The first failure stops the loop, and files written before it stay in place.
    if (auto written = files.writeAtomically(path, *png, options); !written.ok()) return written;
  }
  return {};
}

}  // namespace hw::host
