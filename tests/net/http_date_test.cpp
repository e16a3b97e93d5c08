// HTTP dates (Date, Expires, Last-Modified): the three forms every recipient reads, and what
// is not a date.

#include <gtest/gtest.h>

#include "net/http_freshness.h"

namespace hw::net::http_freshness {
namespace {

struct DateCase {
  const char* text;
  std::optional<std::int64_t> seconds;
};

TEST(HttpDate, TheThreeFormsReadAsTheSameInstantAndAnythingElseIsNoDate) {
  constexpr std::int64_t k1994 = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
  const DateCase cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", k1994},
      {"Sunday, 06-Nov-94 08:49:37 GMT", k1994},
      {"Sun Nov  6 08:49:37 1994", k1994},
      {"sun, 06 nov 1994 08:49:37 GMT", k1994},  // month and day names in any case
      {"06 Nov 1994 08:49:37 GMT", k1994},         // without the day's name
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Tue, 29 Feb 2028 23:59:59 GMT", 1835481599},  // a leap day
      {"Mon, 06-Jan-25 10:00:00 GMT", 1736157600},   // a two-digit year of this century
      {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799},
      {"", std::nullopt},
      {"0", std::nullopt},  // what servers send to mean "already expired"
      {"-1", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37", std::nullopt},      // no zone
      {"Sun, 06 Nov 1994 08:49:37 CET", std::nullopt},  // another zone
      {"Sun, 31 Nov 1994 08:49:37 GMT", std::nullopt},  // no such day
      {"Sun, 29 Feb 2027 08:49:37 GMT", std::nullopt},  // not a leap year
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Xyz 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT trailing", std::nullopt},
      {"Sun, 06 Nov 19944 08:49:37 GMT", std::nullopt},
  };
  for (const DateCase& c : cases) EXPECT_EQ(parseDate(c.text), c.seconds) << c.text;
}

}  // namespace
}  // namespace hw::net::http_freshness
