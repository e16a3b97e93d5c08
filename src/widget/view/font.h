#pragma once

#include <optional>
#include <string>

namespace hw::view {

// The text styles the widget uses, at the sizes of the default text size category.
enum class TextStyle { caption2, body, headline };

enum class FontWeight { regular, medium, semibold, bold };

struct Font {
  TextStyle style = TextStyle::body;
  std::optional<FontWeight> weight;  // absent: the style's own weight
  double scale = 1;                  // below 1 for a text shrunk to fit its room

  static Font caption2() { return {TextStyle::caption2, std::nullopt}; }
  static Font body() { return {TextStyle::body, std::nullopt}; }
  static Font headline() { return {TextStyle::headline, std::nullopt}; }
  Font scaled(double factor) const {
    Font font = *this;
    font.scale *= factor;
    return font;
  }

  double pointSize() const;  // the style's size times the scale
  FontWeight effectiveWeight() const;
  std::string description() const;

  friend bool operator==(const Font&, const Font&) = default;
};

// The one font family every text is set in. It ships in a Debian package the project
// installs, so the drawing does not depend on the fonts a machine happens to have.
inline constexpr const char* kFontFamily = "DejaVu Sans";

}  // namespace hw::view
