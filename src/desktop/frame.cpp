/*
 * Paints the rendered widget onto a fresh ARGB32 surface of the same pixel size, either through a
 * rounded clip or over a backdrop colour.
 */
#include "desktop/frame.h"

#include <algorithm>
#include <cmath>

namespace hw::desktop {

namespace {
void roundedRectangle(cairo_t* cr, double width, double height, double radius) {
  // Arcs wider than half the shorter side would overlap: in a 30 by 100 box a radius of 20 becomes
  // 15.
  radius = std::min({radius, width / 2, height / 2});
  cairo_new_sub_path(cr);
  cairo_arc(cr, width - radius, radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, width - radius, height - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, radius, height - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, radius, radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}
}  // namespace

Bitmap composeFrame(const Bitmap& rendered, double scale, bool roundCorners,
                    const view::Color& backdrop) {
  if (!rendered.valid()) return rendered;
  const int width = rendered.width();
  const int height = rendered.height();
  Bitmap frame(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (!frame.valid()) return frame;
  cairo_t* cr = cairo_create(frame.surface());
  if (roundCorners) {
    // The new surface starts transparent, so what the clip leaves out stays clear. At scale 2 the
    // radius is 40 pixels.
    roundedRectangle(cr, width, height, kCornerRadius * scale);
    cairo_clip(cr);
  } else {
    cairo_set_source_rgb(cr, backdrop.red, backdrop.green, backdrop.blue);
    cairo_paint(cr);
  }
  cairo_set_source_surface(cr, rendered.surface(), 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(frame.surface());
  return frame;
}

}  // namespace hw::desktop
