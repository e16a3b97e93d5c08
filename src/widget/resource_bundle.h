#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "env/files.h"
#include "widget/view/color.h"
#include "widget/view/string_table.h"
#include "widget/view/view.h"

namespace hw::widget {

// Marks the widget's own code; its only use is to find the widget's resource bundle.
class ResourceBundleClass {};

// A directory of resources: `assets.json` naming the colours ("#RRGGBB[AA]") and pictures
// (a PNG file and its pixels per point), and `locale/` with the compiled string tables.
class ResourceBundle {
 public:
  // Reads the bundle's files through `files`, which must outlive it.
  ResourceBundle(std::filesystem::path directory, env::Files& files);

  // The bundle a marker class belongs to: the installed resources directory
  // (HEARTWELL_RESOURCES, else the one built in).
  template <typename Marker>
  static const ResourceBundle& of();

  const std::filesystem::path& directory() const { return directory_; }

  // A named colour, or nothing when the bundle has no such colour or it is malformed. The
  // dark appearance takes the colour's dark variant ("colorsDark") where there is one.
  std::optional<view::Color> color(const std::string& name,
                                   view::Appearance appearance = view::Appearance::light) const;
  // A named picture, or nothing when the bundle has no such picture or it does not load.
  std::optional<view::ImageContent> image(const std::string& name) const;

  // Where the compiled string tables are: the bundle's own `locale/` when it has one (an
  // installed bundle), else the build tree's.
  std::filesystem::path localeDirectory() const;
  // The bundle's default string table (gettext domain "heartwell").
  const view::StringTable& strings() const;

 private:
  static const ResourceBundle& installed();

  std::filesystem::path directory_;
  env::Files* files_;
  std::shared_ptr<const view::StringTable> strings_;
};

template <>
inline const ResourceBundle& ResourceBundle::of<ResourceBundleClass>() {
  return installed();
}

}  // namespace hw::widget
