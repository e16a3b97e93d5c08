#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hw::view {

// Which variant of a named colour a host asks for: the desktop's light or dark look.
enum class Appearance { light, dark };

// A colour in sRGB with straight (not premultiplied) alpha. `label` names where it came
// from ("white", an asset name) so that view dumps read like the code that made them.
struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  std::string label;
  double appliedOpacity = 1;  // the product of the opacities applied, for the dump

  static Color white() { return {1, 1, 1, 1, "white", 1}; }
  static Color black() { return {0, 0, 0, 1, "black", 1}; }
  static Color clear() { return {0, 0, 0, 0, "clear", 1}; }

  // The same colour with its alpha multiplied by `value` (clamped to 0...1).
  Color opacity(double value) const;

  // "#RRGGBB" or "#RRGGBBAA"; nothing when the text is not one of those.
  static std::optional<Color> fromHex(std::string_view hex, std::string label = {});

  // The colour as written in a view dump: the label, and ".opacity(x)" when one was applied.
  std::string description() const;

  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace hw::view
