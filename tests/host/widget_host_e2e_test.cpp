// heartwell-widget end to end: the real program against the test keyring, the auth emulator
// and a loopback HTTP server for the photo.

#include <gtest/gtest.h>
#include <signal.h>

#include <cairo.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "auth/services.h"
#include "store/plist_files.h"
#include "support/http_server.h"
#include "support/pictures.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace hw::host {
namespace {

using namespace std::chrono_literals;
using test::pArray;
using test::pDict;
using test::pInt;
using test::pText;

using test::randomText;
using test::solidPng;

// Width and height stay at -1 and pixels stays empty when the file could not be read, so a size
// check fails before a pixel is asked for. Pixels are kept row by row without padding: in a
// picture 340 wide, (336, 170) is index 170 * 340 + 336. at() checks no bounds, so callers assert
// the size first.
struct Png {
  int width = -1;
  int height = -1;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

Png readPng(const std::filesystem::path& path) {
  Png png;
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    png.width = cairo_image_surface_get_width(surface);
    png.height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Cairo's rows start stride bytes apart, which may be more than width * 4, so each address is
    // built from the stride. The copy drops any padding, which is what lets at() count with the
    // width alone.
    for (int y = 0; y < png.height; ++y)
      for (int x = 0; x < png.width; ++x)
        png.pixels.push_back(*reinterpret_cast<const uint32_t*>(data + y * stride + x * 4));
  }
  // Needed after a failed load too: Cairo then returns an error surface rather than null, and that
  // is released in the same way.
  cairo_surface_destroy(surface);
  return png;
}

// Picks the answers out of output that may hold other lines as well. Only a line that begins with
// {"kind" is parsed, so log text is passed over, and an answer whose first key changed would no
// longer be counted.
std::vector<nlohmann::json> answerLines(const std::string& output) {
  std::vector<nlohmann::json> lines;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    // A last line without a newline runs to the end of the output; start then lands one past the
    // size and the loop ends.
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    if (line.rfind("{\"kind\"", 0) == 0) lines.push_back(nlohmann::json::parse(line));
    start = end + 1;
  }
  return lines;
}

// A user in the emulator and in the keyring, and a store whose one day with photos points
// at the loopback server.
class WidgetHostEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    HW_REQUIRE_KEYRING();
    HW_REQUIRE_EMULATOR();
    // A new user for each test, so nothing an earlier test left in the emulator can stand in for
    // this one. The uid also prefixes the keys of the store below, so the day is found only under
    // the account that signed in.
    uid = "e2e-" + randomText(12);
    email = uid + "@heartwell.invalid";
    const std::string password = randomText(20);
    // Seeded through the same shell functions the demo uses; the password goes through the
    // environment, not a command line.
    const auto seeded = test::runProcess(
        {"/bin/bash", "-c",
         "source \"$SERVICES\" && hw_emulator_seed_user \"$SEED_UID\" \"$SEED_EMAIL\" "
         "\"$SEED_PASSWORD\" && hw_keychain_store_credentials \"$SEED_EMAIL\" "
         "\"$SEED_PASSWORD\""},
        {{"SERVICES", std::string(HEARTWELL_SOURCE_DIR) + "/scripts/lib/services.sh"},
         {"SEED_UID", uid},
         {"SEED_EMAIL", email},
         {"SEED_PASSWORD", password}});
    // The shell steps are joined with &&, so a zero exit code means that both the emulator user
    // and the keyring entry were made.
    ASSERT_EQ(seeded.exitCode, 0) << seeded.output;

    {
      // The inner block closes the stream, so the whole file is on disk before a test starts the
      // program that reads it.
      std::ofstream config(dir.path() / "service.plist");
      config << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                "<key>API_KEY</key><string>test-api-key</string><key>PROJECT_ID</key><string>"
             << std::getenv("HW_EMULATOR_PROJECT") << "</string></dict></plist>\n";
    }
    // Two keys work together: the count map says that day_7.3_2021 has one image, and the key
    // named after that day holds the entry itself. The day is 7 March 2021, which the timeline
    // test expects back as 2021-03-07, along with the entry's id, entry-abc.
    test::writeSuite(
        dir.path() / "container",
        pDict({{(uid + ".numberOfImagesByDay").c_str(), pDict({{"day_7.3_2021", pInt(1)}})},
               {(uid + ".day_7.3_2021").c_str(),
                pArray({pDict({{"day", pText("day_7.3_2021")},
                               {"uid", pText("entry-abc")},
                               {"texts", pInt(1)},
                               {"urls", pArray({pText(server.url("/photos/red.png"))})}})})}}),
        test::PlistForm::binary);
  }

  // Every path lies under this test's own folder, so the HTTP cache starts empty and request
  // counts mean something. The fixed language and time zone keep the answers alike on every
  // machine; the expected date ends in +00:00 because of TZ.
  std::map<std::string, std::optional<std::string>> environment() const {
    return {{"HEARTWELL_GROUP_CONTAINER", (dir.path() / "container").string()},
            {"HEARTWELL_SERVICE_CONFIG", (dir.path() / "service.plist").string()},
            {"XDG_CACHE_HOME", (dir.path() / "cache").string()},
            {"LANG", "C.UTF-8"},
            {"LANGUAGE", std::nullopt},
            {"TZ", "UTC"}};
  }

  test::TempDir dir;
  // Serves one picture and answers 404 to other paths. The colour 0.9, 0.1, 0.1 comes to about
  // 230, 26, 26 in bytes, which leaves room around the limits of 150 and 40 that the drawing is
  // checked against.
  test::LoopbackHttpServer server{[](const test::SeenRequest& request) {
    test::Reply reply;
    if (request.target == "/photos/red.png") {
      reply.headers = {{"Content-Type", "image/png"}};
      reply.body = solidPng(600, 400, 0.9, 0.1, 0.1);
    } else {
      reply.status = 404;
    }
    return reply;
  }};
  std::string uid;
  std::string email;
};

TEST_F(WidgetHostEndToEnd, TimelineSignsInDownloadsAndDrawsEveryFamily) {
  const auto out = dir.path() / "out";
  const auto result = test::runProcess(
      {HEARTWELL_WIDGET_BIN, "timeline", "--family", "all", "--out", out.string()}, environment());
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const auto lines = answerLines(result.output);
  // Three families are drawn, yet they share a single answer line.
  ASSERT_EQ(lines.size(), 1u) << result.output;
  const nlohmann::json& answer = lines[0];
  EXPECT_EQ(answer["kind"], "timeline");
  EXPECT_EQ(answer["state"], "photo");
  EXPECT_EQ(answer["error"], nullptr);
  EXPECT_EQ(answer["entryUid"], "entry-abc");
  EXPECT_EQ(answer["url"], "vela-heartwell:/entry/entry-abc");
  EXPECT_EQ(answer["date"], "2021-03-07T00:00:00+00:00");
  // The 600 by 400 photo is reported at half its size, with its 3:2 shape kept.
  EXPECT_EQ(answer["image"], nlohmann::json::parse(R"({"width": 300, "height": 200})"));
  ASSERT_TRUE(answer["reloadAfter"].is_string());
  // One download serves all three pictures.
  EXPECT_EQ(server.requestCount(), 1u);

  struct Expected {
    const char* file;
    int width, height;
  };
  // No scale is passed here. Small comes out 340 wide, against 170 in the tests that pass --scale
  // 1, so these are the sizes at scale 2.
  for (const Expected& e : {Expected{"small.png", 340, 340}, Expected{"medium.png", 728, 340},
                            Expected{"large.png", 728, 764}}) {
    SCOPED_TRACE(e.file);
    const Png png = readPng(out / e.file);
    // Asserted, not expected: at() below would read outside an empty or smaller picture.
    ASSERT_EQ(png.width, e.width);
    ASSERT_EQ(png.height, e.height);
    // The downloaded red photo shows in the middle of the right edge.
    const uint32_t middle = png.at(png.width - 4, png.height / 2);
    // A pixel is 0xAARRGGBB, so shifting by 16 gives red and by 8 gives green. High red with low
    // green tells the photo from a white or grey background.
    EXPECT_GT((middle >> 16) & 0xff, 150u);
    EXPECT_LT((middle >> 8) & 0xff, 40u);
  }
}

TEST_F(WidgetHostEndToEnd, WrongPasswordDrawsTheAccessState) {
  // Another password in the keyring than the emulator knows.
  const auto stored = test::runProcess(
      {"/bin/bash", "-c",
       "source \"$SERVICES\" && hw_keychain_store_credentials \"$E\" wrong-password"},
      {{"SERVICES", std::string(HEARTWELL_SOURCE_DIR) + "/scripts/lib/services.sh"}, {"E", email}});
  // If this store failed, the good password from SetUp would still be in the keyring and the
  // sign-in would succeed.
  ASSERT_EQ(stored.exitCode, 0) << stored.output;
  const auto file = dir.path() / "access.png";
  const auto result = test::runProcess({HEARTWELL_WIDGET_BIN, "snapshot", "--family", "small",
                                        "--scale", "1", "--out", file.string()},
                                       environment());
  // A refused sign-in is still an answer with a picture, so the program exits with 0; the failure
  // shows in state and error.
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const auto lines = answerLines(result.output);
  ASSERT_EQ(lines.size(), 1u) << result.output;
  EXPECT_EQ(lines[0]["state"], "access");
  EXPECT_EQ(lines[0]["error"], "cannotAuthenticate");
  EXPECT_EQ(lines[0]["url"], nullptr);
  EXPECT_EQ(readPng(file).width, 170);
  // Without a signed-in user there is no photo to fetch, although the store on disk names one.
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(result.output.find("wrong-password"), std::string::npos);
}

TEST_F(WidgetHostEndToEnd, PlaceholderAsksForNothing) {
  const auto file = dir.path() / "p.png";
  const auto result = test::runProcess(
      {HEARTWELL_WIDGET_BIN, "placeholder", "--family", "medium", "--out", file.string()},
      environment());
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const auto lines = answerLines(result.output);
  ASSERT_EQ(lines.size(), 1u);
  // The store holds a day with a photo and the credentials are good, so noPhotos shows that the
  // placeholder looked at neither.
  EXPECT_EQ(lines[0]["state"], "noPhotos");
  EXPECT_EQ(readPng(file).width, 728);
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(WidgetHostEndToEnd, RunReloadsOnSighupAndStopsOnSigterm) {
  const auto out = dir.path() / "run";
  test::ChildProcess::Options options;
  options.argv = {HEARTWELL_WIDGET_BIN, "run",       "--family", "small", "--scale", "1",
                  "--out-dir",          out.string()};
  options.environment = environment();
  options.log = dir.path() / "run.log";
  options.pipeOutput = true;
  test::ChildProcess host(std::move(options));
  // The number of answer lines once `count` have come or a minute has passed.
  const auto answers = [&](size_t count) {
    // Counts answers over all the output so far, not just the new part, which is why the second
    // call waits for 2. When the minute runs out it returns the smaller number, and the caller's
    // assertion fails with the output shown.
    return answerLines(
               host.readOutputUntil(
                   [count](const std::string& text) { return answerLines(text).size() >= count; },
                   60s))
        .size();
  };
  ASSERT_EQ(answers(1), 1u) << host.output();
  EXPECT_EQ(readPng(out / "small.png").width, 170);
  // Sent only after the first answer, when the host is known to be up. By default SIGHUP ends a
  // process, so a signal that came before its handler was set would kill the host instead of
  // reloading it.
  host.signal(SIGHUP);
  ASSERT_EQ(answers(2), 2u) << host.output();
  // The same day is kept and the photo bytes are cached: the reload downloads nothing.
  EXPECT_EQ(server.requestCount(), 1u);
  host.signal(SIGTERM);
  // The -1 makes a host that is still running after 20 seconds fail the same check as a bad exit
  // code. SIGTERM has to lead to an ordinary exit with 0, not to death by the signal.
  EXPECT_EQ(host.waitForExit(20s).value_or(-1), 0);
}

}  // namespace
}  // namespace hw::host
