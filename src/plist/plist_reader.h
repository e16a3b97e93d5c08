#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "plist/plist_value.h"

namespace hw::platform {

// Limits that keep a hostile or broken property list from exhausting the stack, the memory
// or the time of the reader.
struct PlistLimits {
  size_t maxBytes = size_t{64} << 20;  // larger inputs are not read at all
  size_t maxDepth = 128;               // containers nested deeper make the input unreadable
};

// Parses a binary ("bplist00") or XML property list. Nothing when the bytes are not a well-formed
// property list or exceed the limits.
std::optional<PlistValue> parsePlist(std::string_view bytes, const PlistLimits& limits = {});

}  // namespace hw::platform
