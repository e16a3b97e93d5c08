/*
 * Derives translucent colours, parses hex text and writes colours for dumps. Alpha and
 * appliedOpacity are multiplied side by side, so a dump shows the opacities applied later but not
 * an alpha that came from the hex text.
 */
#include "widget/view/color.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace hw::view {

Color Color::opacity(double value) const {
  Color copy = *this;
  const double clamped = std::clamp(value, 0.0, 1.0);
  copy.alpha = alpha * clamped;
  copy.appliedOpacity = appliedOpacity * clamped;
  return copy;
}

std::optional<Color> Color::fromHex(std::string_view hex, std::string label) {
  if (hex.empty() || hex.front() != '#') return std::nullopt;
  hex.remove_prefix(1);
  if (hex.size() != 6 && hex.size() != 8) return std::nullopt;
  // Alpha starts at 1, so six digits give an opaque colour.
  double channels[4] = {0, 0, 0, 1};
  for (size_t i = 0; i < hex.size() / 2; ++i) {
    int value = 0;
    for (char c : hex.substr(i * 2, 2)) {
      int digit = 0;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return std::nullopt;
      }
      value = value * 16 + digit;
    }
    // Two digits make one channel: "80" is 8 * 16 + 0 = 128, and 128 / 255 is about 0.502.
    channels[i] = value / 255.0;
  }
  return Color{channels[0], channels[1], channels[2], channels[3], std::move(label), 1};
}

std::string Color::description() const {
  std::string text = label.empty() ? "Color" : label;
  if (appliedOpacity != 1) {
    std::ostringstream out;
    out << ".opacity(" << appliedOpacity << ")";
    text += out.str();
  }
  return text;
}

}  // namespace hw::view
