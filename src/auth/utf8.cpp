/*
 * Scans bytes one sequence at a time. A single classifier returns a signed length, positive for a
 * good sequence and negative for a bad prefix, and both public functions advance by its magnitude.
 * The checker stops at the first negative; the repairer copies or substitutes and goes on.
 */
#include "auth/utf8.h"

#include <cstdint>

namespace hw::auth {

namespace {

// The length of the well-formed sequence at `bytes[i]`, or of the maximal ill-formed
// prefix there (as a negative number, at least -1).
int sequenceAt(std::string_view bytes, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(bytes[k]); };
  const uint8_t lead = byte(i);
  if (lead < 0x80) return 1;
  int length = 0;
  uint8_t low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // A lower second byte after E0 or F0 would be an overlong form; a higher one after ED gives a
    // surrogate, and after F4 a value past U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k < length; ++k) {
    if (i + k >= bytes.size()) return -k;
    const uint8_t b = byte(i + k);
    const bool fits = (k == 1) ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
    // The k bytes that fitted are skipped together: E2 82 41 gives -2, so scanning resumes at 41.
    if (!fits) return -k;
  }
  return length;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const int n = sequenceAt(bytes, i);
    if (n < 0) return false;
    i += static_cast<size_t>(n);
  }
  return true;
}

std::string repairUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const int n = sequenceAt(bytes, i);
    if (n > 0) {
      text.append(bytes.substr(i, static_cast<size_t>(n)));
      i += static_cast<size_t>(n);
    } else {
      text.append("\xEF\xBF\xBD");
      i += static_cast<size_t>(-n);
    }
  }
  return text;
}

}  // namespace hw::auth
