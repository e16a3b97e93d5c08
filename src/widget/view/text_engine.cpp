/*
 * Measures and draws text with Pango on cairo. Both paths build their layout in the same helper
 * from one shared context, so a text wraps by the same rules when it is measured and when it is
 * drawn. Measurements are remembered by text, size, weight and width, while drawing builds a fresh
 * layout each time and first fits the shared context to the target.
 */
#include "widget/view/text_engine.h"

#include <pango/pangocairo.h>

#include <cmath>

namespace hw::view {

namespace {
PangoWeight pangoWeight(FontWeight weight) {
  switch (weight) {
    case FontWeight::regular:
      return PANGO_WEIGHT_NORMAL;
    case FontWeight::medium:
      return PANGO_WEIGHT_MEDIUM;
    case FontWeight::semibold:
      return PANGO_WEIGHT_SEMIBOLD;
    case FontWeight::bold:
      return PANGO_WEIGHT_BOLD;
  }
  // Reached only by a value outside the enumerators.
  return PANGO_WEIGHT_NORMAL;
}

// The caller frees the result. The size is absolute, in Pango units of 1/1024, so 12 becomes 12288
// and no resolution is applied to it.
PangoFontDescription* describe(const Font& font) {
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, kFontFamily);
  pango_font_description_set_weight(description, pangoWeight(font.effectiveWeight()));
  pango_font_description_set_absolute_size(description, font.pointSize() * PANGO_SCALE);
  return description;
}
}  // namespace

TextEngine::TextEngine() {
  fontMap_ = pango_cairo_font_map_new();
  context_ = pango_font_map_create_context(fontMap_);
  // One unit is one point; unhinted metrics keep the layout independent of the scale.
  pango_cairo_context_set_resolution(context_, 72);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context_, options);
  cairo_font_options_destroy(options);
  // Keeps fractional glyph positions; rounding them to whole units would make widths depend on the
  // drawing scale.
  pango_context_set_round_glyph_positions(context_, FALSE);
}

TextEngine::~TextEngine() {
  g_object_unref(context_);
  g_object_unref(fontMap_);
}

// The caller owns the layout and must unref it. Without a finite width, lines break only where the
// text itself has a break.
PangoLayout* TextEngine::makeLayout(const std::string& text, const Font& font,
                                    std::optional<double> width) {
  PangoLayout* layout = pango_layout_new(context_);
  PangoFontDescription* description = describe(font);
  pango_layout_set_font_description(layout, description);
  pango_font_description_free(description);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  if (width && std::isfinite(*width)) {
    // Breaks between words where it can, and inside a word only when the word does not fit on a
    // line by itself.
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    // Pango reads a width of -1 as no wrapping, so negative widths are raised to zero.
    pango_layout_set_width(layout, static_cast<int>(std::max(0.0, *width) * PANGO_SCALE));
  }
  return layout;
}

Size TextEngine::measure(const std::string& text, const Font& font, std::optional<double> width) {
  return metrics(text, font, width).size;
}

TextMetrics TextEngine::metrics(const std::string& text, const Font& font,
                                std::optional<double> width) {
  // An infinite width means the same as none and shares its entry. NaN must not get into the key,
  // since it does not equal itself and could not be found again.
  if (width && !std::isfinite(*width)) width.reset();
  MeasureKey key{text, font.pointSize(), font.effectiveWeight(), width};
  if (const auto found = measured_.find(key); found != measured_.end()) return found->second;
  const TextMetrics result = measureAnew(text, font, width);
  // Emptying the whole cache keeps its size bounded without tracking use. Results are handed out
  // by value, so callers lose nothing.
  if (measured_.size() >= kMaxMeasured) measured_.clear();
  measured_.emplace(std::move(key), result);
  return result;
}

TextMetrics TextEngine::measureAnew(const std::string& text, const Font& font,
                                    std::optional<double> width) {
  PangoLayout* layout = makeLayout(text, font, width);
  PangoRectangle logical;
  // The logical rectangle covers full line heights and advances, not just the inked pixels, so
  // texts with and without descenders measure equally high.
  pango_layout_get_extents(layout, nullptr, &logical);
  TextMetrics result;
  result.size = {static_cast<double>(logical.width) / PANGO_SCALE,
                 static_cast<double>(logical.height) / PANGO_SCALE};
  // A single glyph can be wider than the offer: 8 points of glyph in a width of 5 is reported as
  // 5.
  if (width && std::isfinite(*width))
    result.size.width = std::min(result.size.width, std::max(0.0, *width));
  result.lines = pango_layout_get_line_count(layout);
  // A line that starts where the text offers no line break opportunity starts inside a
  // word: Pango broke the word because nothing else fitted.
  int attributeCount = 0;
  const PangoLogAttr* attributes = pango_layout_get_log_attrs_readonly(layout, &attributeCount);
  const char* start = pango_layout_get_text(layout);
  for (int i = 1; i < result.lines && !result.wordBroken; ++i) {
    const PangoLayoutLine* line = pango_layout_get_line_readonly(layout, i);
    // Line starts are byte indices but the attributes are counted in characters. After "éa", byte
    // 3 is character 2.
    const glong offset = g_utf8_pointer_to_offset(start, start + line->start_index);
    if (offset < attributeCount && !attributes[offset].is_line_break) result.wordBroken = true;
  }
  // The attributes, lines and text read above belong to the layout, so it is released last.
  g_object_unref(layout);
  return result;
}

// Takes only the position and width from the frame. Its height is not applied, so longer text runs
// on below unless the caller has set a clip.
void TextEngine::draw(cairo_t* cr, const std::string& text, const Font& font, const Color& color,
                      const Rect& frame) {
  // Wrap at the frame's width plus a hair, so a text placed at exactly its measured width
  // does not wrap again through rounding.
  PangoLayout* layout = makeLayout(text, font, frame.width + 0.01);
  // Takes over the target's transformation and resolution settings. The layout was made before
  // this, so it has to be told to drop what it computed from the old context.
  pango_cairo_update_context(cr, context_);
  pango_layout_context_changed(layout);
  cairo_save(cr);
  cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
  cairo_move_to(cr, frame.x, frame.y);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
}

// Loads the font and asks it for its family, which shows when the system has substituted another
// one. Empty when no font could be loaded.
std::string TextEngine::resolvedFamily(const Font& font) {
  PangoFontDescription* description = describe(font);
  PangoFont* loaded = pango_font_map_load_font(fontMap_, context_, description);
  pango_font_description_free(description);
  if (!loaded) return {};
  PangoFontDescription* actual = pango_font_describe(loaded);
  const char* family = pango_font_description_get_family(actual);
  // Copied before the description is freed, because the family name belongs to it.
  std::string result = family ? family : "";
  pango_font_description_free(actual);
  g_object_unref(loaded);
  return result;
}

}  // namespace hw::view
