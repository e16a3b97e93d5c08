#pragma once

#include <string>
#include <string_view>

namespace hw::auth {

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// `bytes` as UTF-8 text, each maximal ill-formed subsequence replaced by U+FFFD.
std::string repairUtf8(std::string_view bytes);

}  // namespace hw::auth
