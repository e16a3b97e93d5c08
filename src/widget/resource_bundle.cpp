#include "widget/resource_bundle.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "env/paths.h"

#ifndef HEARTWELL_LOCALE_DIR
#define HEARTWELL_LOCALE_DIR "locale"
#endif

namespace hw {

namespace {
constexpr const char* kTextDomain = "heartwell";

nlohmann::json readAssets(const std::filesystem::path& directory) {
  std::ifstream in(directory / "assets.json");
  if (!in) return nlohmann::json::object();
  nlohmann::json assets = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  return assets.is_object() ? assets : nlohmann::json::object();
}
}  // namespace

ResourceBundle::ResourceBundle(std::filesystem::path directory) : directory_(std::move(directory)) {
  strings_ = std::make_shared<view::GettextStringTable>(kTextDomain, localeDirectory());
}

const ResourceBundle& ResourceBundle::installed() {
  static const ResourceBundle bundle(platform::Paths::fromEnvironment().resourcesDir);
  return bundle;
}

std::optional<view::Color> ResourceBundle::color(const std::string& name,
                                                 view::Appearance appearance) const {
  const nlohmann::json assets = readAssets(directory_);
  auto lookUp = [&](const char* table) -> std::optional<view::Color> {
    const auto colors = assets.find(table);
    if (colors == assets.end() || !colors->is_object()) return std::nullopt;
    const auto value = colors->find(name);
    if (value == colors->end() || !value->is_string()) return std::nullopt;
    return view::Color::fromHex(value->get<std::string>(), name);
  };
  if (appearance == view::Appearance::dark)
    if (auto dark = lookUp("colorsDark")) return dark;
  return lookUp("colors");
}

std::optional<view::ImageContent> ResourceBundle::image(const std::string& name) const {
  const nlohmann::json assets = readAssets(directory_);
  const auto images = assets.find("images");
  if (images == assets.end() || !images->is_object()) return std::nullopt;
  const auto entry = images->find(name);
  if (entry == images->end() || !entry->is_object()) return std::nullopt;
  const auto file = entry->find("file");
  if (file == entry->end() || !file->is_string()) return std::nullopt;
  double scale = 1;
  if (const auto s = entry->find("scale"); s != entry->end() && s->is_number())
    scale = s->get<double>();
  if (!(scale > 0)) return std::nullopt;
  const std::filesystem::path path = directory_ / file->get<std::string>();
  Bitmap bitmap(cairo_image_surface_create_from_png(path.c_str()));
  if (!bitmap.valid()) return std::nullopt;
  return view::ImageContent{std::move(bitmap), name, scale};
}

std::filesystem::path ResourceBundle::localeDirectory() const {
  // An installed bundle carries compiled tables; the source tree carries only their .po
  // sources, compiled into the build tree.
  const std::filesystem::path own = directory_ / "locale";
  std::error_code error;
  for (std::filesystem::directory_iterator it(own, error), end; !error && it != end;
       it.increment(error)) {
    if (std::filesystem::exists(it->path() / "LC_MESSAGES" / (std::string(kTextDomain) + ".mo"),
                                error))
      return own;
  }
  return HEARTWELL_LOCALE_DIR;
}

const view::StringTable& ResourceBundle::strings() const { return *strings_; }

}  // namespace hw
