#include <gtest/gtest.h>

#include <cstdint>

#include "env/bulk_memory.h"

namespace hw::env {
namespace {

// Buffers grown a byte at a time across the bulk threshold (heap, then bulk memory) and
// sized at once on either side of it keep every byte; bulk blocks start on a 2 MiB boundary.
TEST(BulkMemory, BuffersOfEverySizeKeepTheirBytes) {
  const std::size_t sizes[] = {0, 1, kBulkBytes - 1, kBulkBytes, kBulkBytes + 1,
                               (std::size_t{5} << 20) + 3};
  auto value = [](std::size_t i) { return static_cast<std::uint8_t>(i * 131 % 251); };
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    ByteBuffer grown;
    for (std::size_t i = 0; i < size; ++i) grown.push_back(value(i));
    ByteBuffer sized(size);
    for (std::size_t i = 0; i < size; ++i) sized[i] = value(i);
    EXPECT_EQ(grown, sized);
    bool same = true;
    for (std::size_t i = 0; i < size && same; ++i) same = grown[i] == value(i);
    EXPECT_TRUE(same);
    if (sized.capacity() >= kBulkBytes) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(sized.data()) % (std::uintptr_t{2} << 20), 0u);
    }
    ByteBuffer copy = grown;  // copies and moves go through the same allocator
    ByteBuffer moved = std::move(copy);
    EXPECT_EQ(moved, sized);
  }
}

// A block freed and asked for again at its size is reused, and reads as zeros like a fresh one.
TEST(BulkMemory, AReusedBlockReadsAsZeros) {
  const std::size_t size = 3 * kBulkBytes + 5;
  auto* first = static_cast<std::uint8_t*>(allocateBulk(size));
  for (std::size_t i = 0; i < size; ++i) first[i] = 0xAB;
  freeBulk(first, size);
  auto* again = static_cast<std::uint8_t*>(allocateBulk(size));
  bool zeros = true;
  for (std::size_t i = 0; i < size && zeros; ++i) zeros = again[i] == 0;
  EXPECT_TRUE(zeros);
  // Another size, held at the same time, is a block of its own.
  auto* other = static_cast<std::uint8_t*>(allocateBulk(size * 2));
  EXPECT_NE(other, again);
  freeBulk(other, size * 2);
  freeBulk(again, size);
}

}  // namespace
}  // namespace hw::env
