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

std::optional<DecodedImage> decodeJpeg(Span bytes, FitRequest request);
// A JPEG decoded as its bytes arrive.
std::optional<DecodedImage> decodeArrivingJpeg(const env::ArrivingBytes& bytes, FitRequest request);
std::optional<DecodedImage> decodePng(Span bytes, FitRequest request);
// A PNG decoded as its bytes arrive.
std::optional<DecodedImage> decodeArrivingPng(const env::ArrivingBytes& bytes, FitRequest request);
std::optional<DecodedImage> decodeWebp(Span bytes, FitRequest request);
std::optional<DecodedImage> decodeHeif(Span bytes, FitRequest request);

bool tooManyPixels(std::uint64_t width, std::uint64_t height);

// The size, in stored orientation (before EXIF orientation), that the picture is drawn at
// for `request`; may be larger than the stored size. `swapsSides` tells whether the picture
// is turned by a quarter to stand upright.
PixelSize neededSize(int storedWidth, int storedHeight, bool swapsSides, FitRequest request);

// neededSize, but never more than the stored size itself: what a decoder that can only
// reduce must still cover.
PixelSize coverSize(int storedWidth, int storedHeight, bool swapsSides, FitRequest request);

// The part of the upright picture the box of `request` shows: for a cover, the middle that
// the box cuts out of the covering picture (empty, meaning all, when it is all); for a fit,
// all of it.
PictureRegion shownRegion(int uprightWidth, int uprightHeight, FitRequest request);

// A region of the upright picture in the stored picture's pixels (`storedWidth` ×
// `storedHeight`, before EXIF orientation), and back again.
PictureRegion storedRegion(PictureRegion upright, int orientation, int storedWidth,
                           int storedHeight);
PictureRegion uprightRegion(PictureRegion stored, int orientation, int storedWidth,
                            int storedHeight);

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

// EXIF orientation (1 to 8) from EXIF data: TIFF data, with or without JPEG's "Exif\0\0"
// before it; 1 when absent or unreadable.
int exifOrientation(const std::uint8_t* data, std::size_t size);
inline bool orientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }
// The picture turned and mirrored upright. Orientation 1 (or anything unknown) gives it back.
Bitmap applyOrientation(const Bitmap& stored, int orientation);

}  // namespace hw::decoding
