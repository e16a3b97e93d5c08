#pragma once

#include <plist/plist.h>

#include <memory>

namespace hw::models {

struct PlistFree {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};

// Owns a parsed or built property-list tree.
using PlistPtr = std::unique_ptr<void, PlistFree>;

}  // namespace hw::models
