#pragma once

#include <cairo.h>

#include <memory>

namespace hw {

// A decoded picture in memory: a Cairo image surface (ARGB32, premultiplied), shared and
// never changed once made. This is the image value entries carry and views draw.
class Bitmap {
 public:
  Bitmap() = default;
  // Takes ownership of one reference to `surface`.
  explicit Bitmap(cairo_surface_t* surface)
      : surface_(surface, [](cairo_surface_t* s) { cairo_surface_destroy(s); }) {}

  bool valid() const {
    return surface_ && cairo_surface_status(surface_.get()) == CAIRO_STATUS_SUCCESS;
  }
  int width() const { return surface_ ? cairo_image_surface_get_width(surface_.get()) : 0; }
  int height() const { return surface_ ? cairo_image_surface_get_height(surface_.get()) : 0; }
  cairo_surface_t* surface() const { return surface_.get(); }

 private:
  std::shared_ptr<cairo_surface_t> surface_;
};

}  // namespace hw
