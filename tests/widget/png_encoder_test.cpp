/*
 * Checks view::encodePng by a round trip: a picture is built pixel by pixel, encoded, decoded
 * again by cairo and compared with what cairo's own PNG writer gives for the same picture. The
 * colour type in the file is checked as well, since opaque pictures are expected without an alpha
 * channel. The last test covers input that cannot be encoded and an output that refuses bytes.
 */
#include "widget/view/png_encoder.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace hw::widget {
namespace {

// A picture whose premultiplied ARGB pixels come from `pixel`, in a surface whose rows may
// be padded beyond their width.
Bitmap picture(int width, int height, int stride,
               const std::function<uint32_t(int x, int y)>& pixel) {
  // Stride 0 leaves the row length to cairo. Any other value gets a zeroed buffer of stride *
  // height bytes, so a row can be longer than its pixels: 7 pixels take 28 bytes, and a stride of
  // 40 leaves 12 bytes of padding.
  cairo_surface_t* surface = stride == 0
                                 ? cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)
                                 : cairo_image_surface_create_for_data(
                                       new unsigned char[static_cast<size_t>(stride) * height](),
                                       CAIRO_FORMAT_ARGB32, width, height, stride);
  // Cairo does not own a buffer passed to create_for_data, so the delete is tied to the surface
  // and runs when its last reference goes. The key is static because cairo tells user data apart
  // by the key's address.
  if (stride != 0) {
    static cairo_user_data_key_t key;
    cairo_surface_set_user_data(surface, &key, cairo_image_surface_get_data(surface),
                                [](void* data) { delete[] static_cast<unsigned char*>(data); });
  }
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int rowBytes = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t value = pixel(x, y);
      std::memcpy(data + y * rowBytes + x * 4, &value, 4);
    }
  // Cairo has to be told that the pixels were changed behind its back, or it may go on using what
  // it had cached.
  cairo_surface_mark_dirty(surface);
  return Bitmap(surface);
}

// Adding 127 before dividing rounds to the nearest value: 13 at alpha 10 gives (130 + 127) / 255 =
// 1, where plain division would give 0. For colours up to 255 the result stays within alpha, as
// premultiplied pixels require.
uint32_t premultiplied(uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue) {
  auto times = [alpha](uint32_t c) { return (c * alpha + 127) / 255; };
  return alpha << 24 | times(red) << 16 | times(green) << 8 | times(blue);
}

Bitmap decoded(const std::string& png) {
  struct Reader {
    const std::string& bytes;
    size_t at = 0;
  } reader{png};
  return Bitmap(cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        // `at` does not pass the size, so the subtraction cannot wrap; a request beyond the end
        // becomes a read error.
        if (r->bytes.size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, r->bytes.data() + r->at, length);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader));
}

// The library's own writer, as the reference for how a translucent picture reads back.
std::string referencePng(const Bitmap& bitmap) {
  std::string bytes;
  cairo_surface_write_to_png_stream(
      bitmap.surface(),
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  return bytes;
}

// Rows are walked by stride but only width * 4 bytes of each are taken, so pictures with different
// padding can be compared.
std::vector<uint32_t> pixels(const Bitmap& bitmap) {
  std::vector<uint32_t> out;
  cairo_surface_flush(bitmap.surface());
  const unsigned char* data = cairo_image_surface_get_data(bitmap.surface());
  const int stride = cairo_image_surface_get_stride(bitmap.surface());
  for (int y = 0; y < bitmap.height(); ++y)
    for (int x = 0; x < bitmap.width(); ++x) {
      uint32_t value;
      std::memcpy(&value, data + y * stride + x * 4, 4);
      out.push_back(value);
    }
  return out;
}

// The colour type follows the 8-byte signature, 8 bytes of chunk length and type, 8 of width and
// height and 1 of bit depth: 8 + 8 + 8 + 1 = 25.
int colorType(const std::string& png) { return png.size() > 25 ? png[25] : -1; }

TEST(PngEncoder, ReadsBackAsTheReferenceWriterDoes) {
  constexpr int kRgb = 2, kRgba = 6;
  struct Case {
    const char* name;
    Bitmap bitmap;
    int colorType;
  };
  const std::vector<Case> cases = {
      {"opaque colours",
       picture(37, 23, 0,
               [](int x, int y) { return premultiplied(255, x * 7 % 256, y * 11 % 256, x ^ y); }),
       kRgb},
      {"every alpha with strong colours",
       picture(256, 4, 0,
               [](int x, int y) {
                 return premultiplied(static_cast<uint32_t>(x), y == 0 ? 255 : 13 * y, 255 - 60 * y,
                                      static_cast<uint32_t>(x) * 3 % 256);
               }),
       kRgba},
      {"one transparent pixel among opaque ones",
       picture(5, 5, 0,
               [](int x, int y) { return x == 4 && y == 4 ? 0u : premultiplied(255, 9, 99, 199); }),
       kRgba},
      {"fully transparent", picture(3, 2, 0, [](int, int) { return 0u; }), kRgba},
      {"padded rows, odd width",
       picture(7, 3, 7 * 4 + 12,
               [](int x, int y) { return premultiplied(128 + 60 * y, 200, 30 * x, 90); }),
       kRgba},
      {"one pixel", picture(1, 1, 0, [](int, int) { return premultiplied(255, 1, 2, 3); }), kRgb},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto png = view::encodePng(c.bitmap);
    ASSERT_TRUE(png);
    EXPECT_EQ(colorType(*png), c.colorType);
    const Bitmap back = decoded(*png);
    ASSERT_TRUE(back.valid());
    ASSERT_EQ(back.width(), c.bitmap.width());
    ASSERT_EQ(back.height(), c.bitmap.height());
    // Storing straight colours in 8 bits loses precision at low alpha, so a translucent picture
    // need not read back as it was. Both sides therefore go through PNG; opaque pixels lose
    // nothing and are also compared with the source below.
    EXPECT_EQ(pixels(back), pixels(decoded(referencePng(c.bitmap))));
    if (c.colorType == kRgb) {
      EXPECT_EQ(pixels(back), pixels(c.bitmap));
    }
  }
}

TEST(PngEncoder, ReportsWhatCannotBeEncoded) {
  const Bitmap fine = picture(4, 4, 0, [](int, int) { return premultiplied(255, 1, 2, 3); });
  EXPECT_NE(view::encodePng(Bitmap(), [](const unsigned char*, size_t) { return true; }), "");
  EXPECT_NE(view::encodePng(Bitmap(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0)),
                            [](const unsigned char*, size_t) { return true; }),
            "");
  EXPECT_FALSE(view::encodePng(Bitmap(cairo_image_surface_create(CAIRO_FORMAT_A8, 4, 4))));

  // An output that stops taking bytes ends the encoding with an error.
  int calls = 0;
  EXPECT_NE(view::encodePng(fine,
                            [&calls](const unsigned char*, size_t) {
                              ++calls;
                              return false;
                            }),
            "");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace hw::widget
