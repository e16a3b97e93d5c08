// decodeImage and decodeArrivingImage for a program that loads the photo decoders when the
// first photo is decoded (the desktop widget, whose first frame needs none): the codecs and
// their libraries are a loadable module, opened once from the program's module directory.

#include <iostream>
#include <string>

#include "decoding/decode.h"
#include "decoding/decoder_module.h"
#include "env/loadable_module.h"

namespace hw::decoding {

namespace {

const decoding::DecoderModule* decoders() {
  static const decoding::DecoderModule* module = [] {
    std::string error;
    auto entry = reinterpret_cast<decoding::DecoderModuleEntry>(env::openProgramModuleEntry(
        decoding::kDecoderModuleFile, decoding::kDecoderModuleEntry, error));
    const decoding::DecoderModule* found = entry ? entry() : nullptr;
    if (found && (found->version != decoding::kDecoderModuleVersion ||
                  found->size != sizeof(decoding::DecoderModule))) {
      error = std::string(decoding::kDecoderModuleFile) + " is of another build";
      found = nullptr;
    }
    if (!found) {
      // Said once: every photo would fail the same way.
      std::cerr << "heartwell: no photo decoders: " << error << "\n";
      return found;
    }
    found->useBulkMemory(env::programBulkMemory());
    return found;
  }();
  return module;
}

}  // namespace

// Without the module no photo decodes: the widget shows its entry without the picture, as for
// bytes that do not decode.
std::optional<DecodedImage> decodeImage(std::span<const std::uint8_t> bytes, FitRequest request) {
  const decoding::DecoderModule* module = decoders();
  if (!module) return std::nullopt;
  return module->decode(bytes, request);
}

std::optional<DecodedImage> decodeArrivingImage(const env::ArrivingBytes& bytes,
                                                FitRequest request) {
  const decoding::DecoderModule* module = decoders();
  if (!module) return std::nullopt;
  return module->decodeArriving(bytes, request);
}

}  // namespace hw::decoding
