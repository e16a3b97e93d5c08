// The entry of the photo-decoder module, and its bulk memory: the opening program's own.

#include <atomic>
#include <new>

#include "decoding/decoder_module.h"
#include "env/bulk_memory.h"

namespace {
std::atomic<void* (*)(std::size_t)> allocateHost{nullptr};
std::atomic<void (*)(void*, std::size_t)> releaseHost{nullptr};

void useBulkMemory(void* (*allocate)(std::size_t), void (*release)(void*, std::size_t)) {
  allocateHost.store(allocate, std::memory_order_release);
  releaseHost.store(release, std::memory_order_release);
}

const hw::decoding::DecoderModule kModule{
    hw::decoding::kDecoderModuleVersion, sizeof(hw::decoding::DecoderModule),
    [](std::span<const std::uint8_t> bytes, hw::FitRequest request) {
      return hw::decodeImage(bytes, request);
    },
    [](const hw::platform::ArrivingBytes& bytes, hw::FitRequest request) {
      return hw::decodeArrivingImage(bytes, request);
    },
    useBulkMemory};
}  // namespace

namespace hw::platform {

void* allocateBulk(std::size_t bytes) {
  auto* allocate = allocateHost.load(std::memory_order_acquire);
  if (!allocate) throw std::bad_alloc();
  return allocate(bytes);
}

void freeBulk(void* block, std::size_t bytes) noexcept {
  if (auto* release = releaseHost.load(std::memory_order_acquire)) release(block, bytes);
}

}  // namespace hw::platform

extern "C" __attribute__((visibility("default"))) const hw::decoding::DecoderModule*
heartwell_photo_decoders() {
  return &kModule;
}
