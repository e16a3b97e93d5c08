// Feeds arbitrary bytes to the photo path of the widget: decode with the widget's box and the
// pixel limit, then fit into the box, and cover a box of another shape. The same bytes read
// as a download that has arrived whole must decode to a picture of the same size.

#include <cstddef>
#include <cstdint>
#include <span>

#include "decoding/decode.h"
#include "decoding/fit.h"
#include "env/arriving_bytes.h"
#include "images/image_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const hw::FitRequest box{hw::kPhotoSide, hw::kPhotoSide};
  const auto image = hw::decoding::decodeImage(bytes, box);
  hw::env::ArrivingBytes arrived(data, nullptr, size);
  arrived.arrived(size);
  arrived.finish(true);
  const auto streamed = hw::decoding::decodeArrivingImage(arrived, box);
  if (streamed.has_value() != image.has_value()) __builtin_trap();
  if (!image) return 0;
  if (streamed->width != image->width || streamed->height != image->height ||
      streamed->bitmap.width() != image->bitmap.width() ||
      streamed->bitmap.height() != image->bitmap.height())
    __builtin_trap();
  if (image->width <= 0 || image->height <= 0) __builtin_trap();
  if (static_cast<uint64_t>(image->width) * static_cast<uint64_t>(image->height) >
      hw::decoding::kMaxImagePixels)
    __builtin_trap();
  const hw::Bitmap fitted = hw::decoding::resized(*image, hw::kPhotoSide, hw::kPhotoSide);
  const auto want =
      hw::decoding::fittedSize(image->width, image->height, hw::kPhotoSide, hw::kPhotoSide);
  if (!fitted.valid() || fitted.width() != want.width || fitted.height() != want.height)
    __builtin_trap();
  const hw::Bitmap covered = hw::decoding::fitted(*image, {200, 100, hw::FitMode::cover});
  if (!covered.valid() || covered.width() != 200 || covered.height() != 100) __builtin_trap();
  return 0;
}
