#pragma once

#include <algorithm>
#include <limits>
#include <optional>

namespace hw::view {

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double minX() const { return x; }
  double minY() const { return y; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }
  Size size() const { return {width, height}; }
  bool contains(const Rect& other) const {
    return other.x >= x && other.y >= y && other.maxX() <= maxX() && other.maxY() <= maxY();
  }
  // The overlap of two rectangles; empty (zero size) when they do not meet.
  Rect intersection(const Rect& other) const {
    const double left = std::max(x, other.x);
    const double top = std::max(y, other.y);
    const double right = std::min(maxX(), other.maxX());
    const double bottom = std::min(maxY(), other.maxY());
    if (right <= left || bottom <= top) return {left, top, 0, 0};
    return {left, top, right - left, bottom - top};
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A point in a view's own unit square: (0, 0) is the top leading corner.
struct UnitPoint {
  double x = 0.5;
  double y = 0.5;
  static constexpr UnitPoint top() { return {0.5, 0}; }
  static constexpr UnitPoint bottom() { return {0.5, 1}; }
  static constexpr UnitPoint center() { return {0.5, 0.5}; }
  friend bool operator==(const UnitPoint&, const UnitPoint&) = default;
};

enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom };

struct Alignment {
  HorizontalAlignment horizontal = HorizontalAlignment::center;
  VerticalAlignment vertical = VerticalAlignment::center;
  static constexpr Alignment center() { return {}; }
  friend bool operator==(const Alignment&, const Alignment&) = default;
};

enum class Axis { horizontal, vertical };

// What a parent offers a child. An absent dimension asks for the child's ideal size;
// zero asks for its smallest and infinity for its largest.
struct ProposedSize {
  std::optional<double> width;
  std::optional<double> height;
  static ProposedSize ideal() { return {}; }
  static ProposedSize of(Size size) { return {size.width, size.height}; }
};

}  // namespace hw::view
