/*
 * Checks UTF-8 validation and repair against one table of byte strings, in which valid input must
 * come back unchanged.
 */
#include "auth/utf8.h"

#include <gtest/gtest.h>

namespace hw::auth {
namespace {

struct Utf8Case {
  std::string bytes;
  bool valid;
  std::string repaired;
};

TEST(Utf8, ValidatesAndRepairsByMaximalSubparts) {
  const std::string fffd = "\xEF\xBF\xBD";
  // Each maximal subpart becomes one U+FFFD: E2 82 could still start a character and gives one,
  // while A0 can't follow ED, so ED A0 80 gives three. The explicit length keeps the embedded
  // null, and the split literal stops \xFF from absorbing the b.
  const std::vector<Utf8Case> cases = {
      {"", true, ""},
      {"plain ascii", true, "plain ascii"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true,
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {std::string("a\0b", 3), true, std::string("a\0b", 3)},
      {"a\xFF"
       "b",
       false, "a" + fffd + "b"},
      {"\xC0\xAF", false, fffd + fffd},                        // overlong
      {"\xED\xA0\x80", false, fffd + fffd + fffd},             // surrogate
      {"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},  // past U+10FFFF
      {"\xE2\x82", false, fffd},                               // truncated, one subpart
      {"\xE2\x82"
       "x",
       false, fffd + "x"},
      {"\xF0\x9F\x98", false, fffd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
    EXPECT_EQ(repairUtf8(c.bytes), c.repaired);
  }
}

}  // namespace
}  // namespace hw::auth
