#pragma once

#include <string>

namespace hw::plist {

// The standard defaults of the running bundle: a small per-program settings store.
class DefaultsStore {
 public:
  virtual ~DefaultsStore() = default;
  // The boolean stored for `key`; false when missing, unreadable or not a boolean.
  virtual bool boolForKey(const std::string& key) = 0;
  // Sets `key` and writes the store through; false when the write failed.
  virtual bool setBool(const std::string& key, bool value) = 0;
};

}  // namespace hw::plist
