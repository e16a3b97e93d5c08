#pragma once

#include "moments/bitmap.h"

namespace hw::decoding {

// A part of a bitmap, in its pixels (fractions allowed).
struct SourceRect {
  double x = 0, y = 0, width = 0, height = 0;
};

// A new `outWidth` × `outHeight` bitmap showing `from` of `source`. Where both sides shrink,
// each output pixel is the exact area average of the source pixels under it (partial pixels
// weighted by how much of them it covers): sharp, free of aliasing, and cheap because only
// the source pixels under the output are read. Otherwise Cairo's good filter scales it, with
// the edge pixels extended so that no dark fringe comes in. An invalid source or size gives
// an invalid bitmap.
Bitmap resample(const Bitmap& source, SourceRect from, int outWidth, int outHeight);

}  // namespace hw::decoding
