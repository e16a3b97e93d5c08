#pragma once

#include <string>
#include <string_view>

#include "env/status.h"
#include "plist/plist_limits.h"
#include "plist/plist_value.h"

namespace hw::plist {

// Reads a binary property list ("bplist00") straight into immutable values. An array or
// dictionary that several places reference is read once and shared, and every text copied
// counts against `limits`, so a small file cannot expand into a huge tree; reference
// cycles, unknown markers, anything pointing outside the object area and anything beyond
// the limits make the whole input unreadable (an invalidData status saying why).
//
// Integers are signed 64-bit; a 128-bit integer above that range and within 64 unsigned bits
// is a bigInteger, and any other is a value of Kind::none. Strings keep every character, NUL
// included. Dates keep their stored seconds since 2001 exactly.
env::Result<PlistValue> readBinaryPlist(std::string_view bytes, const PlistLimits& limits = {});

// Writes a value as a binary property list that readBinaryPlist (and other readers of the
// format) read back as an equal value. Texts are written as ASCII when they are, else as
// UTF-16 (a byte sequence that is not UTF-8 becomes U+FFFD); integers take the smallest
// width the format reads back as the same signed value, and a bigInteger sixteen bytes; reals
// are 64-bit; a container held in several places is written once. Values of Kind::none are
// written as null.
std::string writeBinaryPlist(const PlistValue& root);

}  // namespace hw::plist
