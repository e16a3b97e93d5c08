/*
 * Paints a finished layout into a new cairo image surface. The render loop takes the items in
 * order, so later ones cover earlier ones, and picks a helper or a direct fill by the kind of each
 * node. The context is scaled once at the start, which lets all the drawing work in points. Each
 * item sits between a save and a restore, so its clip and colour do not reach the next one.
 */
#include "widget/view/renderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace hw::view {

namespace {

// Colours between two stops are mixed with their alpha applied first, so a stop fading to
// a transparent colour fades without a dark fringe. Cairo mixes the stops' straight colours,
// so each span gets evenly spaced stops mixed that way.
void addStops(cairo_pattern_t* pattern, const std::vector<Color>& colors) {
  // Three colours make two spans: the first adds 16 stops, the second 17 with its end, 33 in all.
  constexpr int kStepsPerSpan = 16;
  // Needs two colours or more: an empty list would wrap this unsigned subtraction round, and a
  // single colour would give no spans. The caller handles both cases before it gets here.
  const size_t spans = colors.size() - 1;
  for (size_t i = 0; i < spans; ++i) {
    const Color& a = colors[i];
    const Color& b = colors[i + 1];
    for (int step = 0; step <= kStepsPerSpan; ++step) {
      if (step == kStepsPerSpan && i + 1 < spans) break;  // the next span starts here
      const double t = static_cast<double>(step) / kStepsPerSpan;
      const double alpha = a.alpha + (b.alpha - a.alpha) * t;
      // Mixes premultiplied values, then divides by the mixed alpha because cairo takes straight
      // colours. Halfway from opaque red to transparent black, red is 0.5 premultiplied and alpha
      // is 0.5, so the stop stays full red at half alpha. The test avoids dividing by zero.
      auto channel = [&](double ca, double cb) {
        const double premultiplied = ca * a.alpha + (cb * b.alpha - ca * a.alpha) * t;
        return alpha > 0 ? premultiplied / alpha : 0.0;
      };
      // With three colours, a quarter into the second span is (1 + 0.25) / 2 = 0.625.
      const double offset = (static_cast<double>(i) + t) / static_cast<double>(spans);
      cairo_pattern_add_color_stop_rgba(pattern, offset, channel(a.red, b.red),
                                        channel(a.green, b.green), channel(a.blue, b.blue), alpha);
    }
  }
}

void fillGradient(cairo_t* cr, const Node& node, const Rect& frame) {
  const auto& colors = node.gradientColors;
  if (colors.empty()) return;
  // The points are fractions of the frame: 0.5 across a frame at x 10 that is 100 wide means x 60.
  cairo_pattern_t* pattern = cairo_pattern_create_linear(
      frame.x + node.startPoint.x * frame.width, frame.y + node.startPoint.y * frame.height,
      frame.x + node.endPoint.x * frame.width, frame.y + node.endPoint.y * frame.height);
  if (colors.size() == 1) {
    cairo_pattern_add_color_stop_rgba(pattern, 0, colors[0].red, colors[0].green, colors[0].blue,
                                      colors[0].alpha);
  } else {
    addStops(pattern, colors);
  }
  cairo_rectangle(cr, frame.x, frame.y, frame.width, frame.height);
  cairo_set_source(cr, pattern);
  cairo_fill(cr);
  // The context holds its own reference to the pattern, so this drops only the one made here.
  cairo_pattern_destroy(pattern);
}

void drawImage(cairo_t* cr, const Node& node, const Rect& frame) {
  const Bitmap& bitmap = node.image.bitmap;
  if (!bitmap.valid() || bitmap.width() <= 0 || bitmap.height() <= 0) return;
  // A zero scale factor would put the cairo context into an error state, and nothing after it
  // would be drawn.
  if (frame.width <= 0 || frame.height <= 0) return;
  cairo_save(cr);
  cairo_rectangle(cr, frame.x, frame.y, frame.width, frame.height);
  cairo_clip(cr);
  cairo_translate(cr, frame.x, frame.y);
  // The axes scale separately, so the picture fills the frame exactly and its proportions are
  // whatever the layout gave the frame. A bitmap 200 pixels wide in a 50 point frame is scaled by
  // 0.25.
  cairo_scale(cr, frame.width / bitmap.width(), frame.height / bitmap.height());
  cairo_set_source_surface(cr, bitmap.surface(), 0, 0);
  cairo_pattern_t* source = cairo_get_source(cr);
  // Repeating the edge pixels keeps the filter from blending the border with transparency. The
  // paint would then spread past the picture, which is why the clip is set first.
  cairo_pattern_set_extend(source, CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(source, CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
}

// A text's place as rounded bars: one a line (the lines told from the font's size), each a
// little shorter than its line so that lines stay apart.
void drawRedacted(cairo_t* cr, const Node& node, const Font& font, const Rect& frame) {
  // Written as negations so that NaN sizes are turned away too.
  if (!(frame.width > 0) || !(frame.height > 0)) return;
  const double lineHeight = std::max(1.0, font.pointSize() * 1.2);
  // A 10 point font gives 12 points a line, so a frame 36 high gets three bars, each 8.4 high in a
  // pitch of 12. At least one bar is drawn, however low the frame.
  const int lines = std::max(1, static_cast<int>(std::lround(frame.height / lineHeight)));
  const double pitch = frame.height / lines;
  const double bar = pitch * 0.7;
  const double radius = bar / 2;
  const Color color = node.foregroundColor.value_or(Color::black());
  cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha * 0.35);
  for (int line = 0; line < lines; ++line) {
    const double x = frame.x;
    const double y = frame.y + line * pitch + (pitch - bar) / 2;
    // The last line of several is shorter, as a paragraph's last line tends to be.
    const double width = (lines > 1 && line == lines - 1) ? frame.width * 0.6 : frame.width;
    // On a very narrow bar the radius shrinks to half the width, so the left and right corners do
    // not cross.
    const double r = std::min(radius, width / 2);
    // Without a new sub-path, cairo would join this bar to the current point with a line. The bars
    // gather in one path that is filled once after the loop.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + width - r, y + r, r, -std::numbers::pi / 2, 0);
    cairo_arc(cr, x + width - r, y + bar - r, r, 0, std::numbers::pi / 2);
    cairo_arc(cr, x + r, y + bar - r, r, std::numbers::pi / 2, std::numbers::pi);
    cairo_arc(cr, x + r, y + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
    cairo_close_path(cr);
  }
  cairo_fill(cr);
}

}  // namespace

Bitmap render(const WidgetLayout& layout, double scale, TextEngine& textEngine,
              DrawOptions options) {
  // The negated test also catches NaN, so a scale that makes no sense draws at one pixel a point.
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
  const int width = static_cast<int>(std::lround(layout.size.width * scale));
  const int height = static_cast<int>(std::lround(layout.size.height * scale));
  Bitmap bitmap(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  // The caller gets the invalid bitmap back and has to check it.
  if (!bitmap.valid()) return bitmap;
  cairo_t* cr = cairo_create(bitmap.surface());
  cairo_scale(cr, scale, scale);
  for (const LayoutItem& item : layout.items) {
    cairo_save(cr);
    if (item.clip) {
      cairo_rectangle(cr, item.clip->x, item.clip->y, item.clip->width, item.clip->height);
      cairo_clip(cr);
    }
    const Node& node = *item.node;
    switch (node.kind) {
      case ViewKind::color:
        cairo_set_source_rgba(cr, node.color.red, node.color.green, node.color.blue,
                              node.color.alpha);
        cairo_rectangle(cr, item.frame.x, item.frame.y, item.frame.width, item.frame.height);
        cairo_fill(cr);
        break;
      case ViewKind::linearGradient:
        fillGradient(cr, node, item.frame);
        break;
      case ViewKind::image:
        drawImage(cr, node, item.frame);
        break;
      case ViewKind::text:
        if (options.redacted) {
          drawRedacted(cr, node, item.font, item.frame);
          break;
        }
        // Uses the item's font, not one from the node, because the layout may have shrunk it to
        // fit.
        textEngine.draw(cr, item.text, item.font, node.foregroundColor.value_or(Color::black()),
                        item.frame);
        break;
      // Other kinds have nothing of their own to paint.
      default:
        break;
    }
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  // Finishes pending drawing so that the pixels can be read straight from the surface's memory.
  cairo_surface_flush(bitmap.surface());
  return bitmap;
}

}  // namespace hw::view
