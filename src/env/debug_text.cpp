#include "env/debug_text.h"

#include <cstdio>

namespace hw::env {

std::string debugQuoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", byte);
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string debugOptional(const std::string* text) {
  if (text == nullptr) return "nil";
  return "Optional(" + debugQuoted(*text) + ")";
}

namespace {
// The length of the UTF-8 sequence that starts at `text[at]`; 1 for a byte that starts none
// (or a sequence cut short).
size_t sequenceLength(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const size_t length = lead < 0x80           ? 1
                        : (lead >> 5) == 0x6  ? 2
                        : (lead >> 4) == 0xe  ? 3
                        : (lead >> 3) == 0x1e ? 4
                                              : 1;
  if (at + length > text.size()) return 1;
  for (size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(text[at + i]) & 0xc0) != 0x80) return 1;
  return length;
}
}  // namespace

std::string shortened(std::string_view text, size_t most) {
  // Walks at most `most` + 1 characters: a long text is never scanned whole.
  size_t at = 0;
  size_t cut = 0;  // where the text is cut when it has more than `most` characters
  for (size_t characters = 0; at < text.size(); ++characters) {
    if (characters + 1 == most) cut = at;
    if (characters == most) return std::string(text.substr(0, most == 0 ? 0 : cut)) + "\u2026";
    at += sequenceLength(text, at);
  }
  return std::string(text);
}

}  // namespace hw::env
