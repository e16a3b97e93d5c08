/*
 * Produces PNG bytes in memory and random names for tests. Cairo hands the encoded picture over in
 * pieces, and the callback appends each to a string, so no temporary file is needed.
 */
#include "support/pictures.h"

#include <random>

namespace hw::test {

std::string pngBytes(cairo_surface_t* surface) {
  std::string bytes;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  return bytes;
}

std::string solidPng(int width, int height, double r, double g, double b) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string bytes = pngBytes(surface);
  cairo_surface_destroy(surface);
  return bytes;
}

std::string randomText(size_t length) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::string text;
  // The array's size counts its terminating NUL; subtracting one keeps the index within 0 to 35.
  for (size_t i = 0; i < length; ++i) text += kAlphabet[device() % (sizeof kAlphabet - 1)];
  return text;
}

}  // namespace hw::test
