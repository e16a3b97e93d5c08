#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "plist/plist_value.h"

namespace hw::platform {

// Reads a binary property list ("bplist00") straight into immutable values. An object that
// several containers reference is read once and shared, so a small file cannot expand into a
// huge tree; reference cycles, containers nested deeper than `maxDepth`, unknown markers and
// anything pointing outside the object area make the whole input unreadable (nothing).
std::optional<PlistValue> readBinaryPlist(std::string_view bytes, size_t maxDepth);

}  // namespace hw::platform
