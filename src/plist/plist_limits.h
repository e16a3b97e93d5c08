#pragma once

#include <cstddef>
#include <cstdint>

namespace hw::plist {

// Limits that keep a hostile or broken property list from exhausting the stack, the memory
// or the time of the reader. Every reader of property lists (suites, defaults, service
// configuration, keyed archives) takes these; a list beyond any of them is not read at all.
struct PlistLimits {
  size_t maxBytes = size_t{64} << 20;  // larger inputs are not read at all
  size_t maxDepth = 128;               // arrays and dictionaries nested deeper
  // Values the reader builds: array elements plus dictionary pairs. An array or dictionary
  // referenced from many places is built once and shared, but each place holds a value.
  uint64_t maxValues = uint64_t{1} << 20;
  // Bytes of texts, data and dictionary keys the reader copies, counted at every place that
  // holds one (a text referenced twice is copied twice).
  uint64_t maxTextBytes = uint64_t{64} << 20;
};

}  // namespace hw::plist
