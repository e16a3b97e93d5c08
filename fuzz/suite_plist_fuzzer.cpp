// Feeds arbitrary bytes to the property-list reader behind the suite store (binary and XML),
// with the default limits and with small ones, reads every value it returns, and writes what
// it read back through the binary writer.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plist/binary_plist.h"
#include "plist/plist_reader.h"
#include "plist/plist_value.h"

namespace {

using hw::plist::PlistValue;

// Touches every value once; shared subtrees are walked again, which is what a reader does.
void walk(const PlistValue& value, size_t depth) {
  if (depth > 256) __builtin_trap();  // deeper than any limit lets through
  (void)value.asString();
  (void)value.asExactInteger();
  (void)value.asBoolean();
  (void)value.asReal();
  (void)value.asDate();
  if (const auto* array = value.asArray()) {
    for (const PlistValue& item : *array) walk(item, depth + 1);
  }
  if (const auto* dict = value.asDictionary()) {
    for (const auto& [key, item] : dict->items()) {
      // A lookup by a stored key finds a pair with that key (the last one stored).
      if (dict->find(key) == nullptr) __builtin_trap();
      walk(item, depth + 1);
    }
    (void)dict->find("");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (const auto value = hw::plist::parsePlist(bytes)) {
    walk(*value, 0);
    if (!(*value == *value)) __builtin_trap();
    // The writer's output reads back, and from then on the value stays the same (the first
    // pass may replace bytes that are not UTF-8 in texts).
    const auto once = hw::plist::readBinaryPlist(hw::plist::writeBinaryPlist(*value));
    if (!once) __builtin_trap();
    const auto twice = hw::plist::readBinaryPlist(hw::plist::writeBinaryPlist(*once));
    if (!twice || !(*twice == *once)) __builtin_trap();
  }
  hw::plist::PlistLimits shallow;
  shallow.maxDepth = 4;
  if (const auto value = hw::plist::parsePlist(bytes, shallow)) walk(*value, 0);
  hw::plist::PlistLimits small;
  small.maxDepth = 32;
  small.maxValues = 64;
  small.maxTextBytes = 256;
  if (const auto value = hw::plist::readBinaryPlist(bytes, small)) walk(*value, 0);
  return 0;
}
