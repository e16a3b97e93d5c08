#include "decoding/fit.h"

#include <algorithm>
#include <cmath>

namespace hw {

PixelSize fittedSize(int width, int height, int boxWidth, int boxHeight) {
  if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0) return {};
  const double scale =
      std::min(static_cast<double>(boxWidth) / width, static_cast<double>(boxHeight) / height);
  auto round = [](double v) { return std::max(1, static_cast<int>(std::lround(v))); };
  return {round(width * scale), round(height * scale)};
}

Bitmap resized(const DecodedImage& image, int w, int h) {
  if (!image.bitmap.valid()) return {};
  const PixelSize size = fittedSize(image.width, image.height, w, h);
  if (size.width == 0) return {};
  const int sourceWidth = image.bitmap.width();
  const int sourceHeight = image.bitmap.height();
  if (sourceWidth == size.width && sourceHeight == size.height) return image.bitmap;

  cairo_surface_t* target =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.width, size.height);
  if (cairo_surface_status(target) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(target);
    return {};
  }
  cairo_t* cr = cairo_create(target);
  cairo_scale(cr, static_cast<double>(size.width) / sourceWidth,
              static_cast<double>(size.height) / sourceHeight);
  cairo_set_source_surface(cr, image.bitmap.surface(), 0, 0);
  cairo_pattern_t* pattern = cairo_get_source(cr);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);  // no dark fringe at the edges
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(target);
  return Bitmap(target);
}

Bitmap resized(const Bitmap& bitmap, int w, int h) {
  return resized(DecodedImage{bitmap, bitmap.width(), bitmap.height()}, w, h);
}

}  // namespace hw
