#pragma once

#include "decoding/decoded_image.h"
#include "moments/bitmap.h"
#include "moments/fit_request.h"

namespace hw::decoding {

// The largest size with the aspect ratio of `width` × `height` that fits inside
// `boxWidth` × `boxHeight` (scaling up as well as down), rounded to whole pixels and at
// least 1 × 1. Zero or negative inputs give 0 × 0.
PixelSize fittedSize(int width, int height, int boxWidth, int boxHeight);

// The smallest size with the aspect ratio of `width` × `height` that covers
// `boxWidth` × `boxHeight`: one side equals the box's, the other reaches at least as far.
// Zero or negative inputs give 0 × 0.
PixelSize coveringSize(int width, int height, int boxWidth, int boxHeight);

// The size the whole picture is drawn at for `request`: fittedSize for `fit`, coveringSize
// for `cover`, the picture's own size for an empty box.
PixelSize scaledSize(int width, int height, FitRequest request);

// A new bitmap of the fitted size of `image` in `w` × `h` at one pixel per point, with the
// picture drawn into it whole (no padding, no cropping) through a good resampling filter.
// The receiver is not changed. An invalid image gives an invalid bitmap.
Bitmap resized(const DecodedImage& image, int w, int h);
Bitmap resized(const Bitmap& bitmap, int w, int h);

// The final bitmap of `image` for `request`: for `fit` what `resized` gives; for `cover` a
// bitmap of the box's size filled by the picture at its covering size, centred. An invalid
// image or an empty box gives an invalid bitmap.
Bitmap fitted(const DecodedImage& image, FitRequest request);

}  // namespace hw::decoding
