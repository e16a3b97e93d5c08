#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "decoding/decoded_image.h"

namespace hw {

// Pictures with more pixels than this are refused from their header, before any pixel is
// allocated (decompression bombs).
inline constexpr std::uint64_t kMaxImagePixels = 100'000'000;

// The box the caller will fit the picture into. Decoders reduce the picture while decoding
// to the smallest size whose sides still cover the fitted size, so a 48-megapixel photo
// never exists in memory whole. A box of 0 × 0 asks for the full size.
struct DecodeTarget {
  int boxWidth = 0;
  int boxHeight = 0;
};

// Decodes JPEG, PNG, WebP and HEIF/HEIC bytes into an upright picture (JPEG EXIF
// orientation applied). Anything that does not decode whole gives nothing: unknown or
// empty bytes, truncated or corrupt data, pictures above kMaxImagePixels.
std::optional<DecodedImage> decodeImage(std::span<const std::uint8_t> bytes,
                                        DecodeTarget target = {});

}  // namespace hw
