#pragma once

// Internal to the image decoders: one function per format and the helpers they share.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "decoding/decode.h"
#include "decoding/fit.h"

namespace hw::decoding {

using Span = std::span<const std::uint8_t>;

std::optional<DecodedImage> decodeJpeg(Span bytes, DecodeTarget target);
std::optional<DecodedImage> decodePng(Span bytes, DecodeTarget target);
std::optional<DecodedImage> decodeWebp(Span bytes, DecodeTarget target);
std::optional<DecodedImage> decodeHeif(Span bytes, DecodeTarget target);

bool tooManyPixels(std::uint64_t width, std::uint64_t height);

// The smallest stored size (before orientation) that still covers the picture's fitted size
// in `target`: never more than the stored size itself. `swapsSides` tells whether the
// picture is turned by a quarter to stand upright.
PixelSize coverSize(int storedWidth, int storedHeight, bool swapsSides, DecodeTarget target);

// The largest whole reduction factor after which `width` × `height` still covers `cover`.
int reductionFactor(int width, int height, PixelSize cover);

// One opaque ARGB32 pixel.
inline std::uint32_t opaquePixel(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// One opaque ARGB32 pixel from CMYK samples as libjpeg-turbo gives them. Files with an Adobe
// marker (as photo editors write them) store CMYK inverted.
inline std::uint32_t cmykPixel(unsigned c, unsigned m, unsigned y, unsigned k, bool inverted) {
  if (!inverted) {
    c = 255u - c;
    m = 255u - m;
    y = 255u - y;
    k = 255u - k;
  }
  return opaquePixel((c * k + 127) / 255, (m * k + 127) / 255, (y * k + 127) / 255);
}

// A new ARGB32 surface, or null when it cannot be made.
cairo_surface_t* newSurface(int width, int height);

// Averages boxes of factor × factor pixels as rows arrive, so that only the reduced picture
// is ever held. Pixels come as 8-bit RGBA with straight alpha.
class BoxReducer {
 public:
  BoxReducer(int width, int height, int factor);
  ~BoxReducer();
  BoxReducer(const BoxReducer&) = delete;
  BoxReducer& operator=(const BoxReducer&) = delete;

  bool ok() const { return surface_ != nullptr; }
  // `count` pixels of source row `y`, at columns x0, x0 + step, x0 + 2·step, ...
  void add(int y, int x0, int step, const std::uint8_t* rgba, int count);
  Bitmap finish();

 private:
  int width_, height_, factor_, outWidth_, outHeight_;
  cairo_surface_t* surface_ = nullptr;
  unsigned char* data_ = nullptr;
  int stride_ = 0;
  std::vector<std::uint32_t> sums_;  // 4 per output pixel; unused when factor is 1
};

// EXIF orientation (1 to 8) from an APP1 payload ("Exif\0\0" then TIFF); 1 when absent.
int exifOrientation(const std::uint8_t* data, std::size_t size);
inline bool orientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }
// The picture turned and mirrored upright. Orientation 1 (or anything unknown) gives it back.
Bitmap applyOrientation(const Bitmap& stored, int orientation);

}  // namespace hw::decoding
