#pragma once

#include <string>
#include <string_view>

namespace hw::env {

// The debug form of a text, as diagnostics print it: enclosed in double quotes, with
// quotes, backslashes and control characters escaped (\" \\ \t \n \r \0, others \u{1b}).
std::string debugQuoted(std::string_view text);

// The optional form of a text in diagnostics: Optional("…") with the debug form inside,
// or nil.
std::string debugOptional(const std::string* text);

// `text` cut to at most `most` characters (code points; a byte that is not UTF-8 counts as
// one) for an error message, the cut marked with "…": a path, address or identifier from
// outside never makes a message unreadable or floods a log. Shorter texts come back as
// they are.
std::string shortened(std::string_view text, size_t most = 80);

}  // namespace hw::env
