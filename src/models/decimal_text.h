#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hw::models {

// The shortest decimal form: ASCII digits, "-" for negatives, no sign otherwise.
std::string decimalText(int64_t value);

// An optional single "+" or "-", then one or more ASCII digits and nothing else, within
// the signed 64-bit range. Any other text is not a number.
std::optional<int64_t> parseDecimalText(std::string_view text);

}  // namespace hw::models
