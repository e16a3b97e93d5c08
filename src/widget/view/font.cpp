/*
 * Resolves a font's style, optional weight and scale into the size and weight to draw with, and
 * into text for dumps.
 */
#include "widget/view/font.h"

namespace hw::view {

double Font::pointSize() const {
  // The scale applies to the style's size: caption2 at 0.8 is 11 * 0.8 = 8.8.
  switch (style) {
    case TextStyle::caption2:
      return 11 * scale;
    case TextStyle::body:
      return 17 * scale;
    case TextStyle::headline:
      return 17 * scale;
  }
  return 17 * scale;
}

FontWeight Font::effectiveWeight() const {
  // An explicit weight wins over the style's own.
  if (weight) return *weight;
  return style == TextStyle::headline ? FontWeight::semibold : FontWeight::regular;
}

namespace {
const char* styleName(TextStyle style) {
  switch (style) {
    case TextStyle::caption2:
      return "caption2";
    case TextStyle::body:
      return "body";
    case TextStyle::headline:
      return "headline";
  }
  return "body";
}

const char* weightName(FontWeight weight) {
  switch (weight) {
    case FontWeight::regular:
      return "regular";
    case FontWeight::medium:
      return "medium";
    case FontWeight::semibold:
      return "semibold";
    case FontWeight::bold:
      return "bold";
  }
  return "regular";
}
}  // namespace

std::string Font::description() const {
  std::string text = styleName(style);
  // Only an explicit weight is written, so a plain headline does not show its semibold.
  if (weight) text += std::string(".weight(") + weightName(*weight) + ")";
  return text;
}

}  // namespace hw::view
