// The placeholder command as the host starts it: a fresh process that answers at once.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace hw::host
