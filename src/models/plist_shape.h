#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace hw::models {

// Bounds on what a property list may expand to once parsed. The parser builds a tree, so
// a binary list that references one object from many places is copied at each place; the
// bounds keep a small hostile file from turning into a huge tree or a deep recursion.
struct PlistLimits {
  std::size_t maxInputBytes = 64u << 20;
  uint64_t maxNodes = 1u << 20;          // nodes of the parsed tree
  uint64_t maxPayloadBytes = 64u << 20;  // bytes of strings and data in the parsed tree
  uint32_t maxDepth = 128;               // nesting of arrays and dictionaries
};

// Checks the structure of a property list before it is handed to the parser: for a binary
// list the trailer, the offset table, every object's extent and references, and the size
// and depth of the tree it expands to (with no reference cycles); for an XML list its
// element nesting. Gives a one-line reason when the bytes must not be parsed, else nothing.
// Passing this check does not mean the list is well formed; the parser still decides.
std::optional<std::string> checkPlistShape(std::span<const uint8_t> bytes,
                                           const PlistLimits& limits = {});

}  // namespace hw::models
