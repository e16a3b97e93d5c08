/*
 * These table tests pin the exact text of three helpers for diagnostic output: quoting with
 * escapes, an optional shown as wrapped or nil, and shortening by characters rather than bytes.
 */
#include "env/debug_text.h"

#include <gtest/gtest.h>

#include <string>

namespace hw::env {
namespace {

TEST(DebugQuoted, EscapesQuotesBackslashesAndControls) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The quotes inside the raw literals belong to the expected output. The NUL case passes its
  // length, 5, because a plain C string would end at the NUL. Bytes of a UTF-8 character such as
  // \xc3\xa9 pass through unescaped.
  const Case cases[] = {
      {"", R"("")"},
      {"imageForUrl: https://x/a.jpg", R"("imageForUrl: https://x/a.jpg")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"a\\b", R"("a\\b")"},
      {"tab\tnl\ncr\r", R"("tab\tnl\ncr\r")"},
      {std::string("nul\0x", 5), R"("nul\0x")"},
      {"esc\x1b del\x7f", R"("esc\u{1b} del\u{7f}")"},
      {"it's", R"("it's")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
  };
  for (const auto& c : cases) EXPECT_EQ(debugQuoted(c.in), c.out) << c.in;
}

TEST(DebugOptional, WrapsOrSaysNil) {
  const std::string mail = "a@b.c";
  EXPECT_EQ(debugOptional(&mail), R"(Optional("a@b.c"))");
  EXPECT_EQ(debugOptional(nullptr), "nil");
}

TEST(Shortened, CutsLongTextsToAReadableLengthOnCharacterBoundaries) {
  const std::string ellipsis = "\xe2\x80\xa6";
  struct Case {
    const char* name;
    std::string in;
    size_t most;
    std::string out;
  };
  // The ellipsis takes one place of the limit although it is three bytes long: eleven characters
  // with a limit of 10 become nine and the ellipsis. Three euro signs are nine bytes but three
  // characters, so a limit of 2 keeps one whole sign.
  const Case cases[] = {
      {"short: as is", "/tmp/a", 10, "/tmp/a"},
      {"exactly the length: as is", "0123456789", 10, "0123456789"},
      {"one more: cut, the ellipsis counted", "0123456789x", 10, "012345678" + ellipsis},
      {"a character of three bytes is kept whole", "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac", 2,
       "\xe2\x82\xac" + ellipsis},
      {"bytes that are not UTF-8 count one each", "\xff\xfe\xfd", 2, "\xff" + ellipsis},
      {"a sequence cut short counts byte by byte", "a\xe2\x82", 3, "a\xe2\x82"},
      {"a huge text", std::string(1 << 20, 'a'), 80, std::string(79, 'a') + ellipsis},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shortened(c.in, c.most), c.out);
  }
}

}  // namespace
}  // namespace hw::env
