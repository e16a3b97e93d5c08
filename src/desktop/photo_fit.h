#pragma once

#include "decoding/decode.h"
#include "decoding/decoded_image.h"
#include "decoding/fit.h"
#include "moments/bitmap.h"

namespace hw::desktop {

// The photo of the widget fills the whole widget and is cropped by it. Shown at a window's
// scale, it looks sharp only when it has at least as many pixels as the widget shows:
// these fit it to cover the widget's pixel box, not into a fixed box.

// What to ask the decoders for, so that a photo still covers `box` after decoding: the
// decoders learn a photo's shape only as they read it, so the box asked for is large enough
// for any photo from 5:2 wide to 5:2 tall (landscape and portrait photos in all three
// families). Wider panoramas come out slightly softer.
DecodeTarget decodeTargetFor(PixelSize box);

// The smallest size with the picture's aspect ratio that covers `box`, at least 1 × 1.
PixelSize coverSize(int width, int height, PixelSize box);

// A new bitmap of `image` scaled to cover `box` (its cover size); invalid when the image is.
Bitmap coverFitted(const DecodedImage& image, PixelSize box);

}  // namespace hw::desktop
