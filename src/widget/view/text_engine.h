#pragma once

#include <cairo.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "widget/view/color.h"
#include "widget/view/font.h"
#include "widget/view/geometry.h"

typedef struct _PangoContext PangoContext;
typedef struct _PangoFontMap PangoFontMap;
typedef struct _PangoLayout PangoLayout;

namespace hw::view {

// Measures and draws texts with Pango, in points. Metrics are unhinted, so a text measured
// here takes the same room when drawn at any scale. Not thread-safe: one engine per
// rendering thread.
//
// Laying out a widget asks for the same few texts at the same widths many times over, and
// each answer costs a Pango layout with its shaping; the engine keeps its answers (a few
// hundred at most, then it starts afresh).
// How a text sets at a width: its size, its lines, and whether a word had to be broken
// across two lines because it is wider than the width. Breaks that the script allows
// (between words, after a hyphen, between the characters of Chinese or Japanese) are no
// broken word.
struct TextMetrics {
  Size size;
  int lines = 0;
  bool wordBroken = false;
};

class TextEngine {
 public:
  TextEngine();
  ~TextEngine();
  TextEngine(const TextEngine&) = delete;
  TextEngine& operator=(const TextEngine&) = delete;

  // The size of `text` set in `font`, wrapped at `width` when one is given (word boundaries
  // first, then characters); a width of infinity or none means one line per paragraph.
  Size measure(const std::string& text, const Font& font, std::optional<double> width);
  TextMetrics metrics(const std::string& text, const Font& font, std::optional<double> width);

  // Draws `text` with its top leading corner at `frame`'s origin, wrapped at its width.
  void draw(cairo_t* cr, const std::string& text, const Font& font, const Color& color,
            const Rect& frame);

  // The family of the face Pango actually picked for `font`, e.g. "DejaVu Sans".
  std::string resolvedFamily(const Font& font);

 private:
  PangoLayout* makeLayout(const std::string& text, const Font& font, std::optional<double> width);
  TextMetrics measureAnew(const std::string& text, const Font& font, std::optional<double> width);

  // Text, point size, weight, and the wrapping width (none when absent or infinite).
  using MeasureKey = std::tuple<std::string, double, FontWeight, std::optional<double>>;
  static constexpr size_t kMaxMeasured = 256;

  PangoFontMap* fontMap_ = nullptr;
  PangoContext* context_ = nullptr;
  std::map<MeasureKey, TextMetrics> measured_;
};

}  // namespace hw::view
