#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "env/bulk_memory.h"

namespace hw::images {

// A photo's bytes as downloaded (in bulk memory when large).
using ImageBytes = env::ByteBuffer;

inline constexpr std::size_t kImageCacheMaxBytes = std::size_t{32} << 20;

// Downloaded photo bytes by address, kept in memory. The key is the address text exactly as
// given. Bounded by the total size of the bytes held: the least recently used entries leave
// first, and bytes larger than the whole bound are not kept. Thread-safe.
class ImageCache {
 public:
  explicit ImageCache(std::size_t maxBytes = kImageCacheMaxBytes) : maxBytes_(maxBytes) {}

  // The bytes stored under `key`, or null.
  std::shared_ptr<const ImageBytes> object(const std::string& key);
  // Stores `bytes` under `key`, replacing what was there.
  void setObject(const std::string& key, std::shared_ptr<const ImageBytes> bytes);

  std::size_t count() const;
  std::size_t totalBytes() const;

 private:
  struct Entry {
    std::string key;
    std::shared_ptr<const ImageBytes> bytes;
  };
  void removeLocked(std::list<Entry>::iterator it);

  const std::size_t maxBytes_;
  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  std::size_t totalBytes_ = 0;
};

}  // namespace hw::images
