#pragma once

#include "moments/bitmap.h"

namespace hw {

// A picture as decoded from bytes, upright. `bitmap` may hold fewer pixels than the picture
// has (decoders reduce large photos while decoding); `width` × `height` is the picture's
// own upright size in pixels, which is what its aspect ratio and fitting are computed from.
struct DecodedImage {
  Bitmap bitmap;
  int width = 0;
  int height = 0;
};

}  // namespace hw
