/*
 * Maps each widget family to its size and short name, and finds a family again from that name.
 */
#include "widget/widget_family.h"

namespace hw::widget {

view::Size sizeOf(WidgetFamily family) {
  switch (family) {
    case WidgetFamily::systemSmall:
      return {170, 170};
    case WidgetFamily::systemMedium:
      return {364, 170};
    case WidgetFamily::systemLarge:
      return {364, 382};
  }
  // A value outside the three families is treated as small, here and in shortName().
  return {170, 170};
}

std::string_view shortName(WidgetFamily family) {
  switch (family) {
    case WidgetFamily::systemSmall:
      return "small";
    case WidgetFamily::systemMedium:
      return "medium";
    case WidgetFamily::systemLarge:
      return "large";
  }
  return "small";
}

std::optional<WidgetFamily> familyNamed(std::string_view name) {
  // Searching through shortName() keeps both directions in step; the match is exact, so "Medium"
  // finds nothing.
  for (WidgetFamily family :
       {WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge})
    if (shortName(family) == name) return family;
  return std::nullopt;
}

}  // namespace hw::widget
