/*
 * Converts text between UTF-8 and big-endian UTF-16, and tests whether bytes are well-formed
 * UTF-8. Each function walks its input one code point at a time and keeps no state between calls.
 * Both functions that read UTF-8 share one strict decoder: the converter replaces what it rejects
 * with U+FFFD and carries on, while the test stops at the first rejection.
 */
#include "plist/utf.h"

#include <cstdint>

namespace hw::plist {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// Does not check `cp`: callers must already have replaced surrogates. U+20AC, for example, takes
// the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void appendUnit(std::string& out, uint32_t unit) {
  out += static_cast<char>(unit >> 8);
  out += static_cast<char>(unit & 0xFF);
}

// The code point of the well-formed UTF-8 sequence at `at`, advancing past it; nothing
// (and one byte) when the bytes there are not one.
bool decodeUtf8(std::string_view text, size_t& at, uint32_t& cp) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  size_t extra = 0;
  uint32_t min = 0;
  if (lead < 0x80) {
    cp = lead;
    ++at;
    return true;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    // C0 and C1 are left out because they could only begin overlong forms. `min` is the smallest
    // code point that needs this length.
    extra = 1, min = 0x80, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, min = 0x800, cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, min = 0x10000, cp = lead & 0x07;
  } else {
    ++at;
    return false;
  }
  // The difference counts the lead byte too, so a three-byte form (`extra` 2) with two bytes left
  // is cut short.
  if (text.size() - at <= extra) {
    ++at;
    return false;
  }
  for (size_t i = 1; i <= extra; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      ++at;
      return false;
    }
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  // Catches what the lead byte alone cannot show: E0 80 80 decodes to 0, below its `min` of 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
    ++at;
    return false;
  }
  at += extra + 1;
  return true;
}

}  // namespace

std::string utf16BigEndianToUtf8(std::string_view units) {
  const size_t count = units.size() / 2;
  const auto unit = [&](size_t i) {
    return (uint32_t{static_cast<uint8_t>(units[2 * i])} << 8) |
           static_cast<uint8_t>(units[2 * i + 1]);
  };
  std::string text;
  text.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    uint32_t cp = unit(i);
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < count) {
      const uint32_t next = unit(i + 1);
      if (next >= 0xDC00 && next < 0xE000) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (next - 0xDC00);
        ++i;
      }
    }
    if (cp >= 0xD800 && cp < 0xE000) cp = kReplacement;  // a lone surrogate
    appendUtf8(text, cp);
  }
  return text;
}

bool isUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    uint32_t cp = 0;
    if (!decodeUtf8(text, at, cp)) return false;
  }
  return true;
}

std::string utf8ToUtf16BigEndian(std::string_view text) {
  std::string units;
  // Two bytes per input byte is the upper bound, reached by ASCII and by replaced bytes.
  units.reserve(text.size() * 2);
  for (size_t at = 0; at < text.size();) {
    uint32_t cp = 0;
    // A failed decode may leave partial bits in `cp`, so it is overwritten; `at` has already moved
    // on one byte, which keeps the loop advancing.
    if (!decodeUtf8(text, at, cp)) cp = kReplacement;
    if (cp >= 0x10000) {
      appendUnit(units, 0xD800 + ((cp - 0x10000) >> 10));
      appendUnit(units, 0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      appendUnit(units, cp);
    }
  }
  return units;
}

}  // namespace hw::plist
