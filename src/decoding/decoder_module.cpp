// The entry of the photo-decoder module.

#include "decoding/decoder_module.h"

namespace {
// Initialised by position, so the order must follow DecoderModule's fields.
const hw::decoding::DecoderModule kModule{
    hw::decoding::kDecoderModuleVersion, sizeof(hw::decoding::DecoderModule),
    [](std::span<const std::uint8_t> bytes, hw::FitRequest request) {
      return hw::decoding::decodeImage(bytes, request);
    },
    [](const hw::env::ArrivingBytes& bytes, hw::FitRequest request) {
      return hw::decoding::decodeArrivingImage(bytes, request);
    },
    hw::env::useProgramBulkMemory};
}  // namespace

// C linkage keeps the symbol unmangled, so it must match kDecoderModuleEntry. The table is static:
// the pointer holds while the module stays loaded.
extern "C" __attribute__((visibility("default"))) const hw::decoding::DecoderModule*
heartwell_photo_decoders() {
  return &kModule;
}
