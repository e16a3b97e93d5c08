#pragma once

#include "decoding/decoded_image.h"
#include "moments/bitmap.h"

namespace hw {

struct PixelSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The largest size with the aspect ratio of `width` × `height` that fits inside
// `boxWidth` × `boxHeight` (scaling up as well as down), rounded to whole pixels and at
// least 1 × 1. Zero or negative inputs give 0 × 0.
PixelSize fittedSize(int width, int height, int boxWidth, int boxHeight);

// A new bitmap of the fitted size of `image` in `w` × `h` at one pixel per point, with the
// picture drawn into it whole (no padding, no cropping) through a good resampling filter.
// The receiver is not changed. An invalid image gives an invalid bitmap.
Bitmap resized(const DecodedImage& image, int w, int h);
Bitmap resized(const Bitmap& bitmap, int w, int h);

}  // namespace hw
