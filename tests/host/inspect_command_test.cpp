#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  std::string errors;  // standard error
};

// Runs the real program with the group container set, capturing standard output and error.
// `arguments` are shell words.
Outcome inspect(const std::filesystem::path& container, const std::string& arguments) {
  test::TempDir logs;
  test::ChildProcess::Options options;
  options.argv = {"/bin/sh", "-c",
                  "exec '" + std::string(HEARTWELL_WIDGET_BIN) + "' inspect " + arguments};
  options.environment = {{"HEARTWELL_GROUP_CONTAINER", container.string()}};
  options.log = logs.path() / "errors";
  const test::ProcessResult result = test::runToEnd(std::move(options));
  std::ifstream errors(logs.path() / "errors");
  return {result.exitCode, result.output, std::string(std::istreambuf_iterator<char>(errors), {})};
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
  EXPECT_EQ(plain.errors, "");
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
  EXPECT_EQ(run.errors, "");
}

// A binary property list of `objects` (object 0 the root) with one-byte offsets and
// references, as no writer would make it.
std::string binaryPlist(const std::vector<std::string>& objects) {
  std::string bytes = "bplist00";
  std::vector<size_t> offsets;
  for (const auto& o : objects) {
    offsets.push_back(bytes.size());
    bytes += o;
  }
  const size_t table = bytes.size();
  for (size_t o : offsets) bytes += static_cast<char>(o);
  std::string trailer(32, '\0');
  trailer[6] = 1;
  trailer[7] = 1;
  trailer[15] = static_cast<char>(objects.size());
  trailer[31] = static_cast<char>(table);
  return bytes + trailer;
}

// A store the readers refuse reads as an empty one, as it does for the widget, and inspect
// says why: one short line on standard error, with neither the store's path nor its
// contents, and exit status 1.
TEST(InspectCommand, SaysWhyItRefusedTheStore) {
  // {"u.numberOfImagesByDay": {"day_7.3_2021": 1}}: a store with a day, but for its fault.
  const std::string valid =
      test::plistBytes(pDict({{"u.numberOfImagesByDay", pDict({{"day_7.3_2021", pInt(1)}})}}),
                       test::PlistForm::binary);
  std::string badTrailer = valid;
  badTrailer[badTrailer.size() - 26] = 0;  // the offset size
  const std::string xmlHead =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC "
      "\"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
  std::string deep = xmlHead + "<plist version=\"1.0\">";
  for (int i = 0; i < 200; ++i) deep += "<array>";
  for (int i = 0; i < 200; ++i) deep += "</array>";
  deep += "</plist>\n";
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // nothing: something else stands in the file's place
    const char* reason;
  };
  const Case cases[] = {
      // Object 0, an array of one: itself.
      {"a reference cycle", binaryPlist({std::string("\xA1\x00", 2)}), "reference cycle"},
      {"a bad trailer", badTrailer, "bad trailer"},
      {"cut short", valid.substr(0, valid.size() - 10), "binary property list"},
      {"an entity in a DTD",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY e \"day_7.3_2021\">]>\n"
       "<plist version=\"1.0\"><dict><key>u.numberOfImagesByDay</key><dict><key>&e;</key>"
       "<integer>1</integer></dict></dict></plist>\n",
       "property list"},
      {"nested too deeply", deep, "nested too deeply"},
      {"not UTF-8", xmlHead + "<plist><string>\xFF</string></plist>\n", "not UTF-8"},
      {"text", std::string("day_7.3_2021 1\n"), "not a property list"},
      {"empty", std::string(), "empty"},
      {"a root that is no dictionary", xmlHead + "<plist><array/></plist>\n", "not a dictionary"},
      {"over the size limit", std::nullopt, "over the size limit"},
      {"a folder", std::nullopt, "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto file = test::suitePath(dir.path());
    if (c.bytes) {
      test::writeFileAtomically(file, *c.bytes);
    } else if (std::string_view(c.reason) == "not a regular file") {
      std::filesystem::create_directories(file);
    } else {
      // A sparse file one byte over the 64 MiB the readers take.
      test::writeFileAtomically(file, valid);
      std::filesystem::resize_file(file, (std::uintmax_t{64} << 20) + 1);
    }
    const Outcome run = inspect(dir.path(), "--uid u");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(nlohmann::json::parse(run.out),
              nlohmann::json::parse(R"({"uid": "u", "daysWithImages": []})"));
    EXPECT_TRUE(run.errors.starts_with("heartwell-widget: ")) << run.errors;
    EXPECT_NE(run.errors.find(c.reason), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << run.errors;
    EXPECT_LE(run.errors.size(), 240u) << run.errors;
    EXPECT_EQ(run.errors.find(dir.path().string()), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("day_7.3_2021"), std::string::npos) << run.errors;
  }
}

// The odd shapes a real store holds, which the demo journal leaves out: a day counted with
// 0 photos, a day whose entry lists no photo (an empty list), a day whose first entry has no
// photo address but a later one has, and a day with entries that the counts do not list.
TEST(InspectCommand, DaysWithoutAPhotoAreListedAsTheCountsSay) {
  test::TempDir dir;
  // An entry of `day`; `urls`: none (no key), or the list of photo addresses.
  auto entry = [](const char* day, const char* uid, plist_t urls = nullptr) {
    plist_t dict = pDict({{"day", pText(day)}, {"uid", pText(uid)}, {"texts", pInt(1)}});
    if (urls) plist_dict_set_item(dict, "urls", urls);
    return dict;
  };
  test::writeSuite(
      dir.path(),
      pDict({{"u.numberOfImagesByDay", pDict({{"day_20.11_2026", pInt(0)},
                                              {"day_21.9_2026", pInt(1)},
                                              {"day_3.8_2026", pInt(1)}})},
             {"u.day_20.11_2026", pArray({entry("day_20.11_2026", "none")})},
             {"u.day_21.9_2026", pArray({entry("day_21.9_2026", "emptied", pArray({}))})},
             {"u.day_3.8_2026",
              pArray({entry("day_3.8_2026", "words"),
                      entry("day_3.8_2026", "photo", pArray({pText("http://127.0.0.1/p.jpg")}))})},
             {"u.day_2.10_2026", pArray({entry("day_2.10_2026", "unlisted")})}}),
      test::PlistForm::binary);
  const auto days = nlohmann::json::parse(inspect(dir.path(), "--uid u").out);
  EXPECT_EQ(days["daysWithImages"],
            nlohmann::json::parse(R"(["day_20.11_2026", "day_21.9_2026", "day_3.8_2026"])"))
      << "a count of 0 is listed all the same; a day the counts leave out is not";

  auto references = [&](const char* day) {
    return nlohmann::json::parse(
        inspect(dir.path(), std::string("--uid u --day ") + day).out)["references"];
  };
  const auto none = references("day_20.11_2026");
  ASSERT_EQ(none.size(), 1u);
  EXPECT_TRUE(none[0]["imageUrls"].empty());
  const auto emptied = references("day_21.9_2026");
  ASSERT_EQ(emptied.size(), 1u);
  EXPECT_TRUE(emptied[0]["imageUrls"].empty());
  const auto mixed = references("day_3.8_2026");
  ASSERT_EQ(mixed.size(), 2u);
  EXPECT_TRUE(mixed[0]["imageUrls"].empty());
  EXPECT_EQ(mixed[1]["imageUrls"], nlohmann::json::parse(R"(["http://127.0.0.1/p.jpg"])"));
  EXPECT_EQ(references("day_2.10_2026").size(), 1u) << "its entries are there to read";
}

// The bundled demo journal looks like a real one: every day it lists has entries, each with
// a photo the demo serves, so the widget shows a memory whichever day it draws. It keeps a
// day only the calendar database knows.
TEST(InspectCommand, DemoJournalShowsAPhotoOnEveryDay) {
  const std::string uid = demoUid();
  ASSERT_FALSE(uid.empty());
  const auto json = nlohmann::json::parse(inspect(kDemoContainer, "--uid " + uid).out);
  EXPECT_GE(json["daysWithImages"].size(), 5u);
  const auto calendarOnly =
      nlohmann::json::parse(inspect(kDemoContainer, "--uid " + uid + " --day day_11.10_2026").out);
  ASSERT_EQ(calendarOnly["references"].size(), 2u);
  EXPECT_EQ(calendarOnly["references"][0]["textEntriesCount"], 0);
  for (const auto& day : json["daysWithImages"]) {
    SCOPED_TRACE(day.get<std::string>());
    const auto refs = nlohmann::json::parse(
        inspect(kDemoContainer, "--uid " + uid + " --day " + day.get<std::string>()).out);
    ASSERT_FALSE(refs["references"].empty());
    for (const auto& ref : refs["references"]) {
      ASSERT_FALSE(ref["imageUrls"].empty()) << ref.dump();
      for (const auto& url : ref["imageUrls"]) {
        const std::string text = url.get<std::string>();
        EXPECT_TRUE(text.starts_with("http://127.0.0.1:")) << text;
        const std::string name = text.substr(text.rfind('/') + 1);
        EXPECT_TRUE(std::filesystem::exists(kDemoContainer.parent_path() / "photos" / name))
            << name;
      }
    }
  }
}

}  // namespace
}  // namespace hw::host
