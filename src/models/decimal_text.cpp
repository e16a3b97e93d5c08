/*
 * Converts signed 64-bit integers to and from decimal text, refusing overflow instead of wrapping.
 */
#include "models/decimal_text.h"

namespace hw::models {

std::string decimalText(int64_t value) { return std::to_string(value); }

std::optional<int64_t> parseDecimalText(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so the product cannot wrap: after 1844674407370955161 a digit 5
    // still fits, but a 6 is refused.
    if (magnitude > (UINT64_MAX - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  constexpr uint64_t kMaxPositive = static_cast<uint64_t>(INT64_MAX);
  if (!negative) {
    if (magnitude > kMaxPositive) return std::nullopt;
    return static_cast<int64_t>(magnitude);
  }
  if (magnitude > kMaxPositive + 1) return std::nullopt;
  // 2^63 has no positive int64_t form to negate, so "-9223372036854775808" is answered directly.
  if (magnitude == kMaxPositive + 1) return INT64_MIN;
  return -static_cast<int64_t>(magnitude);
}

}  // namespace hw::models
