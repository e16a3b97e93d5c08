#include "widget/view/png_encoder.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace hw::view {

namespace {

struct Output {
  const PngSink* sink = nullptr;
  bool sinkFailed = false;
  char message[160] = {};
};

void writeData(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<Output*>(png_get_io_ptr(png));
  if (!(*out->sink)(data, length)) {
    out->sinkFailed = true;
    png_error(png, "the output took no more bytes");
  }
}

void flushData(png_structp) {}

// libpng reports errors here and must not return: the long jump lands in encodeRows.
void onError(png_structp png, png_const_charp message) {
  auto* out = static_cast<Output*>(png_get_error_ptr(png));
  std::snprintf(out->message, sizeof out->message, "%s", message ? message : "libpng error");
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

uint32_t pixelAt(const unsigned char* row, int x) {
  uint32_t pixel;
  std::memcpy(&pixel, row + 4 * static_cast<size_t>(x), sizeof pixel);
  return pixel;
}

bool allOpaque(const unsigned char* data, int width, int height, int stride) {
  for (int y = 0; y < height; ++y) {
    const unsigned char* row = data + static_cast<size_t>(y) * stride;
    for (int x = 0; x < width; ++x)
      if ((pixelAt(row, x) >> 24) != 0xff) return false;
  }
  return true;
}

// One row of native-endian premultiplied ARGB as RGB or straight RGBA bytes, rounded the way
// PNG readers expect so that reading the file back gives the drawn pixels.
void packRow(const unsigned char* source, int width, bool opaque, unsigned char* out) {
  for (int x = 0; x < width; ++x) {
    const uint32_t pixel = pixelAt(source, x);
    const uint32_t alpha = pixel >> 24;
    uint32_t red = (pixel >> 16) & 0xff;
    uint32_t green = (pixel >> 8) & 0xff;
    uint32_t blue = pixel & 0xff;
    if (opaque) {
      *out++ = static_cast<unsigned char>(red);
      *out++ = static_cast<unsigned char>(green);
      *out++ = static_cast<unsigned char>(blue);
      continue;
    }
    if (alpha == 0) {
      red = green = blue = 0;
    } else if (alpha != 0xff) {
      red = (red * 255 + alpha / 2) / alpha;
      green = (green * 255 + alpha / 2) / alpha;
      blue = (blue * 255 + alpha / 2) / alpha;
    }
    *out++ = static_cast<unsigned char>(red);
    *out++ = static_cast<unsigned char>(green);
    *out++ = static_cast<unsigned char>(blue);
    *out++ = static_cast<unsigned char>(alpha);
  }
}

// Holds only trivially destructible locals: libpng leaves it by a long jump on errors.
bool encodeRows(Output& out, const unsigned char* data, int width, int height, int stride,
                bool opaque, unsigned char* row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, onError, onWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, writeData, flushData);
  // Each row is predicted from its left, upper and upper-left neighbours, and the residues,
  // mostly runs of small values on drawn widgets, are deflated as runs. Trying every filter
  // per row and searching for matches cost three times as much for files of much the same size.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
  png_set_compression_strategy(png, Z_RLE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color_16 white{};
  white.red = white.green = white.blue = white.gray = 0xff;
  png_set_bKGD(png, info, &white);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    packRow(data + static_cast<size_t>(y) * stride, width, opaque, row);
    png_write_row(png, row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::string encodePng(const Bitmap& bitmap, const PngSink& sink) {
  if (!bitmap.valid()) return "cannot write PNG: no picture";
  cairo_surface_t* surface = bitmap.surface();
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24)
    return "cannot write PNG: unsupported pixel format";
  const int width = bitmap.width();
  const int height = bitmap.height();
  if (width <= 0 || height <= 0) return "cannot write PNG: empty picture";
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  if (!data) return "cannot write PNG: no pixels";
  const bool opaque = format == CAIRO_FORMAT_RGB24 || allOpaque(data, width, height, stride);
  std::vector<unsigned char> row(static_cast<size_t>(width) * (opaque ? 3 : 4));
  Output out;
  out.sink = &sink;
  if (encodeRows(out, data, width, height, stride, opaque, row.data())) return {};
  if (out.sinkFailed) return "cannot write PNG: the output failed";
  return std::string("cannot write PNG: ") + (out.message[0] ? out.message : "out of memory");
}

std::optional<std::string> encodePng(const Bitmap& bitmap) {
  std::string bytes;
  const std::string error = encodePng(bitmap, [&bytes](const unsigned char* data, size_t length) {
    bytes.append(reinterpret_cast<const char*>(data), length);
    return true;
  });
  if (!error.empty()) return std::nullopt;
  return bytes;
}

}  // namespace hw::view
