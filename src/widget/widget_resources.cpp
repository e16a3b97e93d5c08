#include "widget/widget_resources.h"

#include "widget/resource_bundle.h"

namespace hw::widget_resources {

namespace {
const ResourceBundle& bundle() { return ResourceBundle::of<ResourceBundleClass>(); }

view::Color namedColor(const char* name) {
  if (auto color = bundle().color(name)) return *color;
  view::Color missing = view::Color::clear();
  missing.label = name;
  return missing;
}

view::ImageContent namedImage(const char* name) {
  if (auto image = bundle().image(name)) return *image;
  return view::ImageContent{Bitmap(), name, 1};
}
}  // namespace

const view::Color& widgetBackground() {
  static const view::Color color = namedColor("WidgetBackground");
  return color;
}

const view::Color& widgetBackgroundBottom() {
  static const view::Color color = namedColor("WidgetBackgroundBottom");
  return color;
}

const view::ImageContent& sunshine() {
  static const view::ImageContent image = namedImage("Sunshine");
  return image;
}

const view::ImageContent& buddha() {
  static const view::ImageContent image = namedImage("Buddha");
  return image;
}

}  // namespace hw::widget_resources
