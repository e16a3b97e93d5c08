#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "moments/bitmap.h"

namespace hw::view {

// Takes the encoded bytes piece by piece; returns false to stop the encoding.
using PngSink = std::function<bool(const unsigned char* data, std::size_t length)>;

// Encodes `bitmap` as an 8-bit PNG: RGB when every pixel is opaque, else RGBA with the
// colours unpremultiplied. Tuned for speed on drawn widgets (Paeth rows, run-length deflate):
// about a third of the time of the library defaults, at much the same size. Returns an empty
// string on success, else what went wrong.
std::string encodePng(const Bitmap& bitmap, const PngSink& sink);

// The PNG of `bitmap` in memory, or nothing when it cannot be encoded.
std::optional<std::string> encodePng(const Bitmap& bitmap);

}  // namespace hw::view
