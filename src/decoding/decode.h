#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "decoding/decoded_image.h"
#include "decoding/fit.h"
#include "env/arriving_bytes.h"

namespace hw::decoding {

// Pictures with more pixels than this are refused from their header, before any pixel is
// allocated (decompression bombs).
inline constexpr std::uint64_t kMaxImagePixels = 100'000'000;

// Decodes JPEG, PNG, WebP and HEIF/HEIC bytes into an upright picture (EXIF orientation
// applied) in sRGB (photos tagged with another colour space are converted; an animation
// gives its first frame). The picture is reduced while decoding to the smallest size that still
// covers what `request` needs (scaledSize of the picture for the box), so a 48-megapixel photo
// never exists in memory whole; `fitted` then makes the final bitmap. An empty box (the
// default) decodes the full size. Anything that does not decode whole gives nothing:
// unknown or empty bytes, truncated or corrupt data, pictures above kMaxImagePixels.
std::optional<DecodedImage> decodeImage(std::span<const std::uint8_t> bytes,
                                        FitRequest request = {});

// The same for bytes that are still arriving (a download): a JPEG or a PNG is decoded as its
// bytes come, so that most of the work is done when the last byte is in; other formats are
// decoded once all bytes are in. Nothing when the bytes fail to arrive whole.
std::optional<DecodedImage> decodeArrivingImage(const env::ArrivingBytes& bytes,
                                                FitRequest request = {});

}  // namespace hw::decoding
