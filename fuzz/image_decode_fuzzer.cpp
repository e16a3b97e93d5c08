// Feeds arbitrary bytes to the photo path of the widget: decode with the widget's box and the
// pixel limit, then fit into the box, and cover a box of another shape.

#include <cstddef>
#include <cstdint>
#include <span>

#include "decoding/decode.h"
#include "decoding/fit.h"
#include "images/image_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const auto image = hw::decodeImage(bytes, hw::FitRequest{hw::kPhotoSide, hw::kPhotoSide});
  if (!image) return 0;
  if (image->width <= 0 || image->height <= 0) __builtin_trap();
  if (static_cast<uint64_t>(image->width) * static_cast<uint64_t>(image->height) >
      hw::kMaxImagePixels)
    __builtin_trap();
  const hw::Bitmap fitted = hw::resized(*image, hw::kPhotoSide, hw::kPhotoSide);
  const auto want = hw::fittedSize(image->width, image->height, hw::kPhotoSide, hw::kPhotoSide);
  if (!fitted.valid() || fitted.width() != want.width || fitted.height() != want.height)
    __builtin_trap();
  const hw::Bitmap covered = hw::fitted(*image, {200, 100, hw::FitMode::cover});
  if (!covered.valid() || covered.width() != 200 || covered.height() != 100) __builtin_trap();
  return 0;
}
