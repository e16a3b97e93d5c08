#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include "store/entry_references.h"

namespace hw::selection {

// The references of one day, at most one per entry `uid`. Iterates in insertion order, so
// the reference kept for a `uid` is the one inserted first and every walk over the set gives
// the same order.
class EntryReferenceSet {
 public:
  EntryReferenceSet() = default;
  // Inserts the references in order; a reference whose `uid` is already present is dropped.
  explicit EntryReferenceSet(const std::vector<store::EntryCachedReference>& references) {
    for (const auto& reference : references) insert(reference);
  }

  // False, leaving the set unchanged, when a reference with the same `uid` is present.
  bool insert(const store::EntryCachedReference& reference) {
    if (!uids_.insert(reference.uid).second) return false;
    references_.push_back(reference);
    return true;
  }

  bool contains(const std::string& uid) const { return uids_.count(uid) != 0; }

  // True when every reference of `other` is present here (by `uid`).
  bool containsAll(const EntryReferenceSet& other) const {
    if (other.size() > size()) return false;
    for (const auto& reference : other)
      if (!contains(reference.uid)) return false;
    return true;
  }

  size_t size() const { return references_.size(); }
  bool empty() const { return references_.empty(); }
  using const_iterator = std::vector<store::EntryCachedReference>::const_iterator;
  const_iterator begin() const { return references_.begin(); }
  const_iterator end() const { return references_.end(); }
  const store::EntryCachedReference& front() const { return references_.front(); }

 private:
  std::vector<store::EntryCachedReference> references_;
  std::unordered_set<std::string> uids_;
};

}  // namespace hw::selection
