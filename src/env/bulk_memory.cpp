#include "env/bulk_memory.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

namespace hw::env {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

std::size_t wholeHugePages(std::size_t bytes) {
  return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

// The block freed last, kept for the next request of the same size: a process that decodes
// one photo after another (the desktop widget re-fitting its photo) reuses its pages instead
// of faulting fresh ones in each time. At most one block, of at most kMaxSpareBytes.
constexpr std::size_t kMaxSpareBytes = std::size_t{32} << 20;
std::mutex spareMutex;
void* spare = nullptr;
std::size_t spareSize = 0;

std::atomic<std::size_t> inUse{0};
std::atomic<std::size_t> peakInUse{0};

void countTaken(std::size_t size) {
  const std::size_t now = inUse.fetch_add(size) + size;
  std::size_t peak = peakInUse.load();
  while (now > peak && !peakInUse.compare_exchange_weak(peak, now)) {
  }
}

void* mapBulk(std::size_t size) {
  // Mapped one huge page larger, then trimmed to a huge-page boundary at both ends.
  void* mapped =
      ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) ::munmap(mapped, aligned - start);
  const std::uintptr_t end = start + size + kHugePage;
  if (end > aligned + size) ::munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
  (void)::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

void* allocateBulk(std::size_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX - 2 * kHugePage) throw std::bad_alloc();
  const std::size_t size = wholeHugePages(bytes);
  {
    std::lock_guard lock(spareMutex);
    if (spare && spareSize == size) {
      void* block = std::exchange(spare, nullptr);
      countTaken(size);
      // Fresh mappings read as zeros; a reused block must too.
      std::memset(block, 0, size);
      return block;
    }
  }
  void* block = mapBulk(size);
  countTaken(size);
  return block;
}

void freeBulk(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  std::size_t size = wholeHugePages(bytes);
  inUse.fetch_sub(size);
  if (size <= kMaxSpareBytes) {
    // Kept as the spare; the one it replaces goes.
    std::lock_guard lock(spareMutex);
    std::swap(block, spare);
    std::swap(size, spareSize);
  }
  if (block) ::munmap(block, size);
}

BulkMemoryUse bulkMemoryUse() { return {inUse.load(), peakInUse.load()}; }

void resetBulkMemoryPeak() { peakInUse.store(inUse.load()); }

}  // namespace hw::env
