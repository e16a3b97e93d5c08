#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "store/plist_files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace hw::host {
namespace {

using test::pArray;
using test::pDict;
using test::pInt;
using test::pText;

struct Outcome {
  int status = -1;
  std::string out;
};

// Runs the real program with the group container set, capturing standard output.
// `arguments` are shell words.
Outcome inspect(const std::filesystem::path& container, const std::string& arguments) {
  test::ChildProcess::Options options;
  options.argv = {"/bin/sh", "-c",
                  "exec '" + std::string(HEARTWELL_WIDGET_BIN) + "' inspect " + arguments};
  options.environment = {{"HEARTWELL_GROUP_CONTAINER", container.string()}};
  const test::ProcessResult result = test::runToEnd(std::move(options));
  return {result.exitCode, result.output};
}

std::string demoUid() {
  std::ifstream in(std::string(HEARTWELL_SOURCE_DIR) + "/resources/demo/demo-uid");
  std::string uid;
  in >> uid;
  return uid;
}

const std::filesystem::path kDemoContainer =
    std::filesystem::path(HEARTWELL_SOURCE_DIR) / "resources/demo/group-container";

TEST(InspectCommand, PrintsDaysNewestFirstAndADaysReferences) {
  test::TempDir dir;
  test::writeSuite(
      dir.path(),
      pDict({{"u.numberOfImagesByDay", pDict({{"day_7.3_2021", pInt(1)},
                                              {"day_1.12_2020", pInt(2)},
                                              {"day_30.3_2021", pInt(0)},
                                              {"bad", pInt(1)}})},
             {"u.day_7.3_2021",
              pArray({pDict({{"day", pText("day_7.3_2021")},
                             {"uid", pText("e1")},
                             {"texts", pInt(2)},
                             {"urls", pArray({pText("http://127.0.0.1/p.jpg")})}})})}}),
      test::PlistForm::binary);
  const Outcome plain = inspect(dir.path(), "--uid u");
  ASSERT_EQ(plain.status, 0);
  const auto json = nlohmann::json::parse(plain.out);
  EXPECT_EQ(json, nlohmann::json::parse(R"({"uid": "u",
      "daysWithImages": ["day_30.3_2021", "day_7.3_2021", "day_1.12_2020"]})"));

  const Outcome withDay = inspect(dir.path(), "--uid u --day day_7.3_2021");
  ASSERT_EQ(withDay.status, 0);
  EXPECT_EQ(nlohmann::json::parse(withDay.out)["references"], nlohmann::json::parse(R"([
      {"day": "day_7.3_2021", "uid": "e1", "textEntriesCount": 2,
       "imageUrls": ["http://127.0.0.1/p.jpg"]}])"));
  EXPECT_TRUE(
      nlohmann::json::parse(inspect(dir.path(), "--uid u --day day_8.3_2021").out)["references"]
          .is_null());
}

TEST(InspectCommand, UsageErrors) {
  test::TempDir dir;
  for (const char* arguments : {"--uid u --day day_07.3_2021", "--uid u --day 7.3_2021",
                                "--uid u --day ''", "--day day_7.3_2021", "--uid ''"}) {
    SCOPED_TRACE(arguments);
    const Outcome run = inspect(dir.path(), arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
  }
}

TEST(InspectCommand, MissingContainerIsAnEmptyStore) {
  const Outcome run = inspect("/nonexistent/container", "--uid u --day day_7.3_2021");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(nlohmann::json::parse(run.out),
            nlohmann::json::parse(R"({"uid": "u", "daysWithImages": [], "references": null})"));
}

// The bundled demo journal has the shapes the demo relies on.
TEST(InspectCommand, DemoJournal) {
  const std::string uid = demoUid();
  ASSERT_FALSE(uid.empty());
  const auto json = nlohmann::json::parse(inspect(kDemoContainer, "--uid " + uid).out);
  EXPECT_GE(json["daysWithImages"].size(), 5u);
  // A day with an empty list of photos, and one only the calendar database knows.
  const auto empty =
      nlohmann::json::parse(inspect(kDemoContainer, "--uid " + uid + " --day day_21.9_2026").out);
  ASSERT_EQ(empty["references"].size(), 1u);
  EXPECT_TRUE(empty["references"][0]["imageUrls"].empty());
  const auto calendarOnly =
      nlohmann::json::parse(inspect(kDemoContainer, "--uid " + uid + " --day day_11.10_2026").out);
  ASSERT_EQ(calendarOnly["references"].size(), 2u);
  EXPECT_EQ(calendarOnly["references"][0]["textEntriesCount"], 0);
  for (const auto& day : json["daysWithImages"]) {
    const auto refs = nlohmann::json::parse(
        inspect(kDemoContainer, "--uid " + uid + " --day " + day.get<std::string>()).out);
    for (const auto& ref : refs["references"])
      for (const auto& url : ref["imageUrls"]) {
        const std::string text = url.get<std::string>();
        EXPECT_TRUE(text.starts_with("http://127.0.0.1:")) << text;
        const std::string name = text.substr(text.rfind('/') + 1);
        EXPECT_TRUE(std::filesystem::exists(kDemoContainer.parent_path() / "photos" / name))
            << name;
      }
  }
}

}  // namespace
}  // namespace hw::host
