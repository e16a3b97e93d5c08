// decodeImage and decodeArrivingImage for a program that loads the photo decoders when the
// first photo is decoded (the desktop widget, whose first frame needs none): the codecs and
// their libraries are a loadable module, opened once, from the program's own build directory
// when the program runs from it, else from the module directory installed beside it.

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "decoding/decode.h"
#include "decoding/decoder_module.h"
#include "env/bulk_memory.h"
#include "env/loadable_module.h"

namespace hw {

namespace {

void* hostAllocate(std::size_t bytes) { return platform::allocateBulk(bytes); }
void hostRelease(void* block, std::size_t bytes) { platform::freeBulk(block, bytes); }

// Where to look for the module. A program under the build tree takes the one built there,
// never an installed one of another version; an installed program only the installed one.
std::vector<std::filesystem::path> moduleDirectories() {
  const std::filesystem::path tree(HEARTWELL_BUILD_TREE);
  const std::filesystem::path program = platform::runningProgram();
  const auto [end, rest] = std::mismatch(tree.begin(), tree.end(), program.begin(), program.end());
  if (!tree.empty() && end == tree.end())
    return {std::filesystem::path(HEARTWELL_DECODER_MODULE_BUILD_DIR)};
  // Installed: where the install put it relative to the program (bin/ to lib/.../heartwell),
  // so that an installed tree can be moved as a whole.
  if (program.empty()) return {};
  return {(program.parent_path() / HEARTWELL_DECODER_MODULE_FROM_PROGRAM).lexically_normal()};
}

const decoding::DecoderModule* decoders() {
  static const decoding::DecoderModule* module = [] {
    std::string error;
    auto entry = reinterpret_cast<decoding::DecoderModuleEntry>(platform::openModuleEntry(
        moduleDirectories(), decoding::kDecoderModuleFile, decoding::kDecoderModuleEntry, error));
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
    found->useBulkMemory(hostAllocate, hostRelease);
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

std::optional<DecodedImage> decodeArrivingImage(const platform::ArrivingBytes& bytes,
                                                FitRequest request) {
  const decoding::DecoderModule* module = decoders();
  if (!module) return std::nullopt;
  return module->decodeArriving(bytes, request);
}

}  // namespace hw
