#pragma once

#include <string>
#include <string_view>

namespace hw::platform {

// The debug form of a text, as diagnostics print it: enclosed in double quotes, with
// quotes, backslashes and control characters escaped (\" \\ \t \n \r \0, others \u{1b}).
std::string debugQuoted(std::string_view text);

// The optional form of a text in diagnostics: Optional("…") with the debug form inside,
// or nil.
std::string debugOptional(const std::string* text);

}  // namespace hw::platform
