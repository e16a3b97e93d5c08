#include "env/debug_text.h"

#include <gtest/gtest.h>

#include <string>

namespace hw::platform {
namespace {

TEST(DebugQuoted, EscapesQuotesBackslashesAndControls) {
  struct Case {
    std::string in;
    std::string out;
  };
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

}  // namespace
}  // namespace hw::platform
