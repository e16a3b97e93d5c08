#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace hw::env {

// Blocks at least this large are bulk memory (see allocateBulk).
inline constexpr std::size_t kBulkBytes = std::size_t{1} << 20;

// Memory for a large buffer filled once and read through (a downloaded photo, a decoded
// picture): mapped on its own, aligned to and in whole 2 MiB pages, which the kernel is asked
// to back with huge pages. Filling a fresh 14 MB buffer with 4 KiB pages takes one fault per
// page, and on a virtual machine the faults cost more than the copy itself; with huge pages
// it is a handful. The block freed last (up to 32 MiB) is kept for the next request of its
// size, which gets it zeroed. Blocks read as zeros. Throws std::bad_alloc when there is no
// memory. Thread-safe.
void* allocateBulk(std::size_t bytes);
void freeBulk(void* block, std::size_t bytes) noexcept;

// The bulk memory handed out and not yet freed (in whole 2 MiB pages, the spare block not
// counted), now and at most since the last resetBulkMemoryPeak: what the large buffers of the
// process hold, for tests and benchmarks.
struct BulkMemoryUse {
  std::size_t inUse = 0;
  std::size_t peakInUse = 0;
};
BulkMemoryUse bulkMemoryUse();
void resetBulkMemoryPeak();

// An allocator that takes blocks of kBulkBytes or more from allocateBulk, and smaller ones
// from the heap.
template <typename T>
struct BulkAllocator {
  using value_type = T;

  BulkAllocator() = default;
  template <typename U>
  BulkAllocator(const BulkAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    if (n * sizeof(T) < kBulkBytes) return std::allocator<T>().allocate(n);
    return static_cast<T*>(allocateBulk(n * sizeof(T)));
  }
  void deallocate(T* block, std::size_t n) noexcept {
    if (n * sizeof(T) < kBulkBytes)
      std::allocator<T>().deallocate(block, n);
    else
      freeBulk(block, n * sizeof(T));
  }
  template <typename U>
  bool operator==(const BulkAllocator<U>&) const noexcept {
    return true;
  }
};

// Bytes of a large buffer: a download, a file read whole.
using ByteBuffer = std::vector<std::uint8_t, BulkAllocator<std::uint8_t>>;

}  // namespace hw::env
