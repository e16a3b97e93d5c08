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

const DecoderModule* decoders() {
  static const DecoderModule* module = [] {
    const auto opened = env::openProgramModule<DecoderModule>(
        kDecoderModuleFile, kDecoderModuleEntry, kDecoderModuleVersion);
    // Said once: every photo would fail the same way.
    if (!opened.table) std::cerr << "heartwell: no photo decoders: " << opened.error << "\n";
    return opened.table;
  }();
  return module;
}

}  // namespace

// Without the module no photo decodes: the widget shows its entry without the picture, as for
// bytes that do not decode.
std::optional<DecodedImage> decodeImage(std::span<const std::uint8_t> bytes, FitRequest request) {
  const DecoderModule* module = decoders();
  if (!module) return std::nullopt;
  return module->decode(bytes, request);
}

std::optional<DecodedImage> decodeArrivingImage(const env::ArrivingBytes& bytes,
                                                FitRequest request) {
  const DecoderModule* module = decoders();
  if (!module) return std::nullopt;
  return module->decodeArriving(bytes, request);
}

}  // namespace hw::decoding
