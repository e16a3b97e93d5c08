/*
 * A list in order of use and an index of iterators into it change together under one mutex, with
 * removals going through removeLocked to keep the byte total right.
 */
#include "images/image_cache.h"

namespace hw::images {

std::shared_ptr<const ImageBytes> ImageCache::object(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto found = index_.find(key);
  if (found == index_.end()) return nullptr;
  // Splicing relinks the node in place, so the iterator held by the index stays valid.
  entries_.splice(entries_.begin(), entries_, found->second);
  return found->second->bytes;
}

void ImageCache::setObject(const std::string& key, std::shared_ptr<const ImageBytes> bytes) {
  if (!bytes) return;
  std::lock_guard lock(mutex_);
  // The old entry goes before the size check, so oversized new bytes leave no stale ones behind.
  if (auto found = index_.find(key); found != index_.end()) removeLocked(found->second);
  if (bytes->size() > maxBytes_) return;
  totalBytes_ += bytes->size();
  entries_.push_front(Entry{key, std::move(bytes)});
  index_.emplace(key, entries_.begin());
  while (totalBytes_ > maxBytes_ && !entries_.empty()) removeLocked(std::prev(entries_.end()));
}

std::size_t ImageCache::count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t ImageCache::totalBytes() const {
  std::lock_guard lock(mutex_);
  return totalBytes_;
}

void ImageCache::removeLocked(std::list<Entry>::iterator it) {
  totalBytes_ -= it->bytes->size();
  // The key lives inside the list entry, so the index must be erased first.
  index_.erase(it->key);
  entries_.erase(it);
}

}  // namespace hw::images
