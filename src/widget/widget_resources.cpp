/*
 * Looks up the widget's named colours and pictures in its resource bundle and hands out references
 * to function-local statics, which C++ initialises once even when several threads make the first
 * call together. A missing resource gives a named placeholder, so callers always get a value.
 */
#include "widget/widget_resources.h"

#include "widget/resource_bundle.h"

namespace hw::widget::resources {

namespace {
const ResourceBundle& bundle() { return ResourceBundle::of<ResourceBundleClass>(); }

view::Color namedColor(const char* name, view::Appearance appearance) {
  if (auto color = bundle().color(name, appearance)) return *color;
  view::Color missing = view::Color::clear();
  missing.label = name;
  return missing;
}

// For a missing picture the name goes into assetName, so the dump prints Image("Sunshine") rather
// than an empty bitmap's size.
view::ImageContent namedImage(const char* name) {
  if (auto image = bundle().image(name)) return *image;
  return view::ImageContent{Bitmap(), name, 1};
}
}  // namespace

const view::Color& widgetBackground(view::Appearance appearance) {
  // Both variants are looked up on the first call, whichever is asked for; later calls only pick
  // one.
  static const view::Color light = namedColor("WidgetBackground", view::Appearance::light);
  static const view::Color dark = namedColor("WidgetBackground", view::Appearance::dark);
  return appearance == view::Appearance::dark ? dark : light;
}

const view::Color& widgetBackgroundBottom(view::Appearance appearance) {
  static const view::Color light = namedColor("WidgetBackgroundBottom", view::Appearance::light);
  static const view::Color dark = namedColor("WidgetBackgroundBottom", view::Appearance::dark);
  return appearance == view::Appearance::dark ? dark : light;
}

const view::ImageContent& sunshine() {
  static const view::ImageContent image = namedImage("Sunshine");
  return image;
}

const view::ImageContent& buddha() {
  static const view::ImageContent image = namedImage("Buddha");
  return image;
}

}  // namespace hw::widget::resources
