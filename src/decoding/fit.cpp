/*
 * Works out the size a picture takes in a box and draws the decoded bitmap at that size. Sizes are
 * computed from the picture's own dimensions, not the bitmap's, because a decoder may deliver a
 * reduced bitmap or only a region of the picture. The drawing functions pick a part in picture
 * pixels, inBitmap converts it to bitmap pixels, and resample draws it.
 */
#include "decoding/fit.h"

#include <algorithm>
#include <cmath>

#include "decoding/resample.h"

namespace hw::decoding {

namespace {

// The floor of 1 keeps very thin pictures visible: 1000 × 1 in a 100 × 100 box scales to a height
// of 0.1, which would round to 0.
int wholePixels(double v) { return std::max(1, static_cast<int>(std::lround(v))); }

// Where a part of the picture lies in the decoded bitmap.
decoding::SourceRect inBitmap(const DecodedImage& image, PictureRegion part) {
  const PictureRegion shown =
      image.region.whole()
          ? PictureRegion{0, 0, static_cast<double>(image.width), static_cast<double>(image.height)}
          : image.region;
  // Bitmap pixels per picture pixel: a 4000 wide picture held whole in a 1000 wide bitmap gives
  // 0.25, so part.x 400 lands at 100.
  const double sx = image.bitmap.width() / shown.width;
  const double sy = image.bitmap.height() / shown.height;
  return {(part.x - shown.x) * sx, (part.y - shown.y) * sy, part.width * sx, part.height * sy};
}

}  // namespace

PixelSize fittedSize(int width, int height, int boxWidth, int boxHeight) {
  if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0) return {};
  const double scale =
      std::min(static_cast<double>(boxWidth) / width, static_cast<double>(boxHeight) / height);
  return {wholePixels(width * scale), wholePixels(height * scale)};
}

PixelSize coveringSize(int width, int height, int boxWidth, int boxHeight) {
  if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0) return {};
  // The side that sets the scale is the box's exactly; the other is rounded up so that it
  // still reaches across the box.
  if (static_cast<double>(boxWidth) / width >= static_cast<double>(boxHeight) / height) {
    const double other = static_cast<double>(height) * boxWidth / width;
    // 300 × 200 over a 100 × 50 box gives 66.67, hence 100 × 67. The 1e-9 stops a value a hair
    // above a whole number from gaining a pixel.
    return {boxWidth, std::max(boxHeight, static_cast<int>(std::ceil(other - 1e-9)))};
  }
  const double other = static_cast<double>(width) * boxHeight / height;
  return {std::max(boxWidth, static_cast<int>(std::ceil(other - 1e-9))), boxHeight};
}

PixelSize scaledSize(int width, int height, FitRequest request) {
  if (request.boxWidth <= 0 || request.boxHeight <= 0) return {width, height};
  return request.mode == FitMode::cover
             ? coveringSize(width, height, request.boxWidth, request.boxHeight)
             : fittedSize(width, height, request.boxWidth, request.boxHeight);
}

Bitmap resized(const DecodedImage& image, int w, int h) {
  if (!image.bitmap.valid()) return {};
  const PixelSize size = fittedSize(image.width, image.height, w, h);
  // Testing one side is enough: fittedSize gives either 0 × 0 or at least 1 × 1.
  if (size.width == 0) return {};
  if (image.region.whole() && image.bitmap.width() == size.width &&
      image.bitmap.height() == size.height)
    return image.bitmap;
  const PictureRegion all{0, 0, static_cast<double>(image.width),
                          static_cast<double>(image.height)};
  return decoding::resample(image.bitmap, inBitmap(image, all), size.width, size.height);
}

Bitmap resized(const Bitmap& bitmap, int w, int h) {
  return resized(DecodedImage{bitmap, bitmap.width(), bitmap.height()}, w, h);
}

Bitmap fitted(const DecodedImage& image, FitRequest request) {
  if (request.boxWidth <= 0 || request.boxHeight <= 0) return {};
  if (request.mode == FitMode::fit) return resized(image, request.boxWidth, request.boxHeight);
  if (!image.bitmap.valid() || image.width <= 0 || image.height <= 0) return {};
  // The box's part of the covering picture, in the picture's pixels.
  const PixelSize cover =
      coveringSize(image.width, image.height, request.boxWidth, request.boxHeight);
  // Rounding makes the two axes differ slightly, so each has its own scale. For 4000 × 3000 in a
  // 200 × 200 box, cover is 267 × 200, sx about 14.98 and sy 15; the part starts near x 502 and is
  // about 2996 wide.
  const double sx = static_cast<double>(image.width) / cover.width;
  const double sy = static_cast<double>(image.height) / cover.height;
  const PictureRegion part{(cover.width - request.boxWidth) / 2.0 * sx,
                           (cover.height - request.boxHeight) / 2.0 * sy, request.boxWidth * sx,
                           request.boxHeight * sy};
  return decoding::resample(image.bitmap, inBitmap(image, part), request.boxWidth,
                            request.boxHeight);
}

}  // namespace hw::decoding
