#include "decoding/decode.h"

#include <libheif/heif.h>

#include <cstring>

#include "decoding/decoders.h"

namespace hw::decoding {

std::optional<DecodedImage> decodeImage(std::span<const std::uint8_t> bytes, FitRequest request) {
  const auto starts = [&](size_t at, const char* magic, size_t length) {
    return bytes.size() >= at + length && std::memcmp(bytes.data() + at, magic, length) == 0;
  };
  if (starts(0, "\xFF\xD8\xFF", 3)) return decodeJpeg(bytes, request);
  if (starts(0, "\x89PNG\r\n\x1A\n", 8)) return decodePng(bytes, request);
  if (starts(0, "RIFF", 4) && starts(8, "WEBP", 4)) return decodeWebp(bytes, request);
  // libheif answers "maybe" for valid files whose major brand is the generic `mif1` or a
  // burst's `msf1`; reading the file is what tells.
  if (starts(4, "ftyp", 4) &&
      heif_check_filetype(bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), 64))) !=
          heif_filetype_no)
    return decodeHeif(bytes, request);
  return std::nullopt;
}

std::optional<DecodedImage> decodeArrivingImage(const env::ArrivingBytes& bytes,
                                                FitRequest request) {
  // The first eight bytes tell a JPEG or a PNG.
  env::ArrivingBytes::Arrived head = bytes.waitBeyond(0);
  while (head.bytes.size() < 8 && !head.complete && !head.failed)
    head = bytes.waitBeyond(head.bytes.size());
  if (head.failed) return std::nullopt;
  const auto starts = [&](const char* magic, size_t length) {
    return head.bytes.size() >= length && std::memcmp(head.bytes.data(), magic, length) == 0;
  };
  const bool jpeg = starts("\xFF\xD8\xFF", 3);
  if (jpeg || starts("\x89PNG\r\n\x1A\n", 8)) {
    auto image = jpeg ? decoding::decodeArrivingJpeg(bytes, request)
                      : decoding::decodeArrivingPng(bytes, request);
    // The picture may be whole before the transfer has ended: it counts only if that ends well.
    if (image && !bytes.waitUntilFinished().complete) return std::nullopt;
    return image;
  }
  const env::ArrivingBytes::Arrived all = bytes.waitUntilFinished();
  if (!all.complete) return std::nullopt;
  return decodeImage(all.bytes, request);
}

}  // namespace hw::decoding
