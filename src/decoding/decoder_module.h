#pragma once

// The photo decoders as a loadable module: what the module exports and what a program that
// opens it (decode_loadable.cpp) expects. Both sides are built from one source tree in one
// build, so C++ types cross; the table's size and version catch a module of another build.

#include <cstddef>
#include <optional>
#include <span>

#include "decoding/decode.h"
#include "env/loadable_module.h"

namespace hw::decoding {

inline constexpr int kDecoderModuleVersion = 2;
// The module's file name, in the directory the program looks in.
inline constexpr const char* kDecoderModuleFile = "photo-decoders.so";
// The name of the entry the module exports.
inline constexpr const char* kDecoderModuleEntry = "heartwell_photo_decoders";

struct DecoderModule {
  int version;
  std::size_t size;  // sizeof(DecoderModule) of the module's build
  std::optional<DecodedImage> (*decode)(std::span<const std::uint8_t>, FitRequest);
  std::optional<DecodedImage> (*decodeArriving)(const env::ArrivingBytes&, FitRequest);
  // The program's bulk memory, so that a decoded picture's pages are the ones the program
  // keeps and reuses (the module has no block store of its own). Called once, before any
  // decode.
  void (*useBulkMemory)(const env::ProgramBulkMemory&);
};

using DecoderModuleEntry = const DecoderModule* (*)();

}  // namespace hw::decoding
