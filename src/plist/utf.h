#pragma once

#include <string>
#include <string_view>

namespace hw::plist {

// UTF-16 big-endian code units (as binary property lists store non-ASCII texts) as UTF-8.
// A surrogate without its partner becomes U+FFFD; an odd last byte is ignored.
std::string utf16BigEndianToUtf8(std::string_view units);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF).
bool isUtf8(std::string_view text);

// UTF-8 text as UTF-16 big-endian code units. A byte that does not start a well-formed
// sequence (overlong forms, surrogates and code points past U+10FFFF included) becomes
// U+FFFD, and decoding resumes at the next byte.
std::string utf8ToUtf16BigEndian(std::string_view text);

}  // namespace hw::plist
