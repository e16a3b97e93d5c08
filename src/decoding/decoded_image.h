#pragma once

#include <utility>

#include "moments/bitmap.h"

namespace hw::decoding {

// A part of a picture, in its upright pixels (fractions allowed). Empty means all of it.
struct PictureRegion {
  double x = 0, y = 0, width = 0, height = 0;
  bool whole() const { return !(width > 0) || !(height > 0); }
};

// A picture as decoded from bytes, upright. `bitmap` may hold fewer pixels than the picture
// has (decoders reduce large photos while decoding); `width` × `height` is the picture's
// own upright size in pixels, which is what its aspect ratio and fitting are computed from.
// `region` is the part of the picture the bitmap shows: all of it, unless it was decoded
// for a cover, where a decoder may leave out what the box does not show.
struct DecodedImage {
  DecodedImage() = default;
  DecodedImage(Bitmap bitmap, int width, int height, PictureRegion region = {})
      : bitmap(std::move(bitmap)), width(width), height(height), region(region) {}

  Bitmap bitmap;
  int width = 0;
  int height = 0;
  PictureRegion region;
};

}  // namespace hw::decoding
