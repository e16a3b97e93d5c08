/*
 * Loads a test photo's bytes from the folder named by the HW_TEST_PHOTOS macro, then reads single
 * pixels of a decoded bitmap and compares them with an expected colour.
 */
#include "photos.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace hw::test {

std::filesystem::path testPhoto(const std::string& name) {
  return std::filesystem::path(HW_TEST_PHOTOS) / name;
}

std::vector<std::uint8_t> readPhoto(const std::string& name) {
  std::ifstream in(testPhoto(name), std::ios::binary);
  if (!in) throw std::runtime_error("missing test photo " + name + " (the build draws them)");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t pixelAt(const Bitmap& bitmap, int x, int y) {
  cairo_surface_t* s = bitmap.surface();
  cairo_surface_flush(s);
  // Rows lie a stride apart, which can exceed four bytes per pixel, so the row is found in bytes
  // before x indexes whole pixels.
  const unsigned char* row =
      cairo_image_surface_get_data(s) + static_cast<size_t>(y) * cairo_image_surface_get_stride(s);
  return reinterpret_cast<const std::uint32_t*>(row)[x];
}

// Alpha is ignored.
bool near(std::uint32_t pixel, int r, int g, int b, int tolerance) {
  const int pr = (pixel >> 16) & 0xFF, pg = (pixel >> 8) & 0xFF, pb = pixel & 0xFF;
  return std::abs(pr - r) <= tolerance && std::abs(pg - g) <= tolerance &&
         std::abs(pb - b) <= tolerance;
}

}  // namespace hw::test
