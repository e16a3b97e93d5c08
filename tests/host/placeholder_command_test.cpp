// The placeholder command as the host starts it: a fresh process that answers at once.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace hw::host {
namespace {

// Runs the real program with its files in `home`, capturing standard output.
std::pair<int, std::string> run(const std::filesystem::path& home,
                                std::vector<std::string> arguments) {
  test::ChildProcess::Options options;
  options.argv = {HEARTWELL_WIDGET_BIN};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.environment = {{"HOME", home.string()},
                         {"XDG_CONFIG_HOME", (home / "config").string()},
                         {"XDG_CACHE_HOME", (home / "cache").string()},
                         {"HEARTWELL_GROUP_CONTAINER", (home / "container").string()}};
  options.workingDirectory = home;
  const test::ProcessResult result = test::runToEnd(std::move(options));
  return {result.exitCode, result.output};
}

// Nothing but the answer is made for a placeholder: no sign-in, no keychain (so no line of
// its migration), no download. Standard output holds exactly the answer's line.
TEST(PlaceholderCommand, PrintsExactlyItsAnswerLine) {
  test::TempDir home;
  const auto [status, out] =
      run(home.path(), {"placeholder", "--family", "small", "--out", "p.png"});
  ASSERT_EQ(status, 0) << out;
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line only:\n" << out;
  const auto answer = nlohmann::json::parse(out);
  EXPECT_EQ(answer["kind"], "placeholder");
  EXPECT_EQ(answer["state"], "noPhotos");
  EXPECT_TRUE(std::filesystem::exists(home.path() / "p.png"));
  EXPECT_FALSE(std::filesystem::exists(home.path() / "cache")) << "no HTTP cache is made";
}

// --redacted changes the picture only: the same answer line, the texts drawn as bars. The
// flag belongs to the placeholder alone.
TEST(PlaceholderCommand, RedactedDrawsAnotherPictureForTheSameAnswer) {
  test::TempDir home;
  const auto [plainStatus, plain] =
      run(home.path(), {"placeholder", "--family", "medium", "--out", "plain.png"});
  const auto [redactedStatus, redacted] =
      run(home.path(), {"placeholder", "--family", "medium", "--redacted", "--out", "bars.png"});
  ASSERT_EQ(plainStatus, 0) << plain;
  ASSERT_EQ(redactedStatus, 0) << redacted;
  auto withoutDate = [](std::string line) {
    auto answer = nlohmann::json::parse(line);
    answer.erase("date");
    return answer;
  };
  EXPECT_EQ(withoutDate(redacted), withoutDate(plain));
  auto bytes = [&](const char* name) {
    std::ifstream in(home.path() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_FALSE(bytes("plain.png").empty());
  EXPECT_NE(bytes("plain.png"), bytes("bars.png"));
  EXPECT_NE(run(home.path(), {"snapshot", "--redacted"}).first, 0);
}

}  // namespace
}  // namespace hw::host
