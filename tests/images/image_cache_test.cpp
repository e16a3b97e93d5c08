/*
 * Exercises a store of shared byte buffers that is keyed by text and bounded by the sum of the
 * buffer sizes. The tests follow that sum through replacement, eviction and use from several
 * threads, since it decides what has to go.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "images/image_cache.h"

namespace hw::images {
namespace {

std::shared_ptr<const ImageBytes> bytes(size_t size, uint8_t fill = 1) {
  return std::make_shared<const ImageBytes>(size, fill);
}

TEST(ImageCache, KeysAreTheAddressTextUnchanged) {
  ImageCache cache;
  cache.setObject("http://example.test/a.jpg", bytes(3, 1));
  cache.setObject("HTTP://EXAMPLE.TEST/a.jpg", bytes(3, 2));
  // Texts that differ in letter case are two keys, and a trailing space makes a third one that was
  // never stored.
  EXPECT_EQ(cache.count(), 2u);
  EXPECT_EQ(cache.object("http://example.test/a.jpg")->front(), 1);
  EXPECT_EQ(cache.object("HTTP://EXAMPLE.TEST/a.jpg")->front(), 2);
  EXPECT_EQ(cache.object("http://example.test/a.jpg "), nullptr);
}

TEST(ImageCache, ReplacingAnEntryKeepsTheByteCountRight) {
  ImageCache cache(100);
  cache.setObject("a", bytes(40));
  cache.setObject("a", bytes(10, 7));
  // The 40 bytes of the replaced buffer are taken off, so the sum is 10 and not 50.
  EXPECT_EQ(cache.totalBytes(), 10u);
  EXPECT_EQ(cache.object("a")->front(), 7);
  cache.setObject("empty", bytes(0));  // an empty body is stored too
  EXPECT_NE(cache.object("empty"), nullptr);
}

TEST(ImageCache, EvictsTheLeastRecentlyUsedBeyondTheByteBound) {
  ImageCache cache(100);
  cache.setObject("a", bytes(40));
  cache.setObject("b", bytes(40));
  ASSERT_NE(cache.object("a"), nullptr);  // a is now more recent than b
  // 40 + 40 + 40 exceeds 100, so one entry goes. The lookup above counted as a use of a, which
  // leaves b as the oldest.
  cache.setObject("c", bytes(40));
  EXPECT_NE(cache.object("a"), nullptr);
  EXPECT_EQ(cache.object("b"), nullptr);
  EXPECT_NE(cache.object("c"), nullptr);
  EXPECT_LE(cache.totalBytes(), 100u);

  cache.setObject("huge", bytes(101));  // larger than the whole bound: not kept
  EXPECT_EQ(cache.object("huge"), nullptr);
  EXPECT_NE(cache.object("c"), nullptr);
}

TEST(ImageCache, ManyThreadsAtOnce) {
  ImageCache cache(64 * 100);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 500; ++i) {
        // The threads share 150 keys. At 64 bytes each they need 9600 bytes against a bound of
        // 6400, so eviction runs alongside lookups.
        const std::string key = std::to_string((i * 7 + t) % 150);
        if (i % 3 == 0) {
          cache.setObject(key, bytes(64, static_cast<uint8_t>(t)));
        } else if (auto found = cache.object(key)) {
          EXPECT_EQ(found->size(), 64u);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_LE(cache.totalBytes(), 64u * 100);
  EXPECT_EQ(cache.totalBytes(), cache.count() * 64);
}

}  // namespace
}  // namespace hw::images
