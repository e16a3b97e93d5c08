// The bulk memory of a loadable module: the opening program's own, so that a block the module
// fills (a body, a decoded picture) is freed and reused by the program's block store. Linked
// into each module in place of bulk_memory.cpp.

#include <atomic>
#include <new>

#include "env/bulk_memory.h"
#include "env/loadable_module.h"

namespace hw::env {

namespace {
std::atomic<void* (*)(std::size_t)> allocateHost{nullptr};
std::atomic<void (*)(void*, std::size_t)> releaseHost{nullptr};
}  // namespace

void useProgramBulkMemory(const ProgramBulkMemory& memory) {
  allocateHost.store(memory.allocate, std::memory_order_release);
  releaseHost.store(memory.release, std::memory_order_release);
}

void* allocateBulk(std::size_t bytes) {
  auto* allocate = allocateHost.load(std::memory_order_acquire);
  if (!allocate) throw std::bad_alloc();
  return allocate(bytes);
}

void freeBulk(void* block, std::size_t bytes) noexcept {
  if (auto* release = releaseHost.load(std::memory_order_acquire)) release(block, bytes);
}

}  // namespace hw::env
