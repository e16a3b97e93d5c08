#pragma once

// The widget's whole path for fault drills: the timeline provider over the real daily memory
// provider, the real combined caches over a real suite file in a temporary container, and the
// real photo loader with the real HTTP client against a loopback server. Only the sign-in is
// a double.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "env/icu_calendar.h"
#include "images/image_loader.h"
#include "net/curl_http_client.h"
#include "plist/suite_store.h"
#include "selection/combined_entry_cache.h"
#include "selection/fake_authenticator.h"
#include "selection/this_day_data_provider.h"
#include "store/plist_files.h"
#include "support/faulty_files.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "widget/provider.h"

namespace hw::drills {

// Threads of this process now.
size_t threadCount();
// The same, before a test starts any work of its own.
size_t threadCountBeforeWork();

// A JPEG whose top half is red and bottom half blue; a photo cut off on the way decodes, if at
// all, with the bottom rows missing or grey.
std::string twoToneJpeg(int width, int height);
// A JPEG of noise, large for its size.
std::string noiseJpeg(int width, int height);

// Whether the fitted photo is whole: red at the top, blue at the bottom, corner to corner.
::testing::AssertionResult isWholeTwoTonePhoto(const Bitmap& photo);

// The one memory the drills' suite holds: entry "e1" of 7 March 2021.
inline constexpr const char* kEntryUid = "e1";
inline constexpr const char* kDayKey = "day_7.3_2021";
inline constexpr const char* kUser = "u1";

// The suite of user kUser: one day with photos and its one entry, whose photo is `photoUrl`.
std::string goodSuiteBytes(const std::string& photoUrl,
                           test::PlistForm form = test::PlistForm::binary);

// What the host got for one request. Shared with the completion, so that a completion that
// comes late (a fault) still lands somewhere and is counted.
class Answers {
 public:
  std::function<void(Timeline)> completion();
  size_t count() const;
  std::vector<Timeline> timelines() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Timeline> timelines_;
};

// One widget process: the caches and the daily memory provider start empty, as after a start.
struct WidgetProcess {
  WidgetProcess(env::Env& env, Authenticator& auth, PhotoSource& photos);
  selection::CombinedEntryCacheSlots slots;
  selection::ThisDayDataProvider items;
  widget::Provider provider;
};

struct PathOptions {
  net::CurlHttpClientOptions http;
  images::ImageLoaderOptions loader;
};

// Builds the path in the order the parts depend on each other and takes it down again.
class WidgetPathTest : public ::testing::Test {
 protected:
  WidgetPathTest();
  ~WidgetPathTest() override;

  // Starts the photo server and the client side; the suite is written with the server's
  // address for the photo unless `photoUrl` says otherwise.
  void start(test::LoopbackHttpServer::Handler handler, PathOptions options = {});
  void writeGoodSuite();
  std::string photoUrl() const { return photoUrl_; }
  void setPhotoUrl(std::string url) { photoUrl_ = std::move(url); }
  std::filesystem::path suiteFile() const;

  // A fresh widget process over the same store, client and server.
  void restart();

  // One timeline request from this thread; runs the main queue until the answer has come (at
  // most `wait`) and a little longer, so that a second answer would be seen.
  struct Asked {
    std::shared_ptr<Answers> answers;
    std::chrono::milliseconds took{0};
  };
  Asked askTimeline(std::chrono::milliseconds wait = std::chrono::seconds(20));

  // Takes the path down: process, loader, HTTP client (timed), executor, server. Then checks
  // that no thread is left and that the server saw its hanging connections closed.
  void shutDownAndExpectQuiet();

  // The console lines so far.
  std::vector<std::string> consoleLines() const { return t->console.lines(); }

  size_t baselineThreads_ = threadCountBeforeWork();
  test::TempDir dir;
  std::unique_ptr<test::TestEnv> t;
  // The path's files, where a drill can put a fault.
  std::unique_ptr<test::FaultyFiles> files;
  env::IcuCalendar calendar{"UTC", "en_US"};
  std::unique_ptr<plist::FileSuiteStore> suites;
  std::unique_ptr<test::LoopbackHttpServer> server;
  std::unique_ptr<net::CurlHttpClient> http;
  images::ImageCache photoCache;
  std::unique_ptr<images::ImageLoader> loader;
  std::unique_ptr<test::FakeAuthenticator> auth;
  std::unique_ptr<WidgetProcess> process;
  std::chrono::milliseconds clientTeardown{0};

 private:
  std::string photoUrl_;
};

// The memory entry of the drills' suite, drawn without a photo.
::testing::AssertionResult isMemoryWithoutPhoto(const Timeline& timeline);
// The memory entry of the drills' suite, with a whole photo.
::testing::AssertionResult isMemoryWithWholePhoto(const Timeline& timeline);
// The no-entries outcome: one entry with `emptyResponse`.
::testing::AssertionResult isNoEntries(const Timeline& timeline);

}  // namespace hw::drills
