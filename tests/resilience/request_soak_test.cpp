// A thousand timeline requests in one process, the way the long-running host serves them:
// the real sign-in (keyring and emulator), the real store, the photo from a loopback server
// through the image loader and its byte cache, and each answer drawn to a PNG. Every request
// must complete exactly once, and the process must not grow once warmed up.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cairo.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

#include "auth/keychain_manager.h"
#include "auth/keychain_wrapper.h"
#include "auth/services.h"
#include "auth/sign_in_helpers.h"
#include "auth/today_auth.h"
#include "env/clock.h"
#include "env/console.h"
#include "env/executor.h"
#include "env/icu_calendar.h"
#include "env/posix_files.h"
#include "env/random.h"
#include "host/widget_output.h"
#include "identity/identity_toolkit_client.h"
#include "images/image_loader.h"
#include "keychain/secret_service_keychain.h"
#include "net/curl_http_client.h"
#include "plist/plist_defaults_store.h"
#include "plist/suite_store.h"
#include "resilience/private_services.h"
#include "resilience/widget_drill.h"
#include "selection/combined_entry_cache.h"
#include "selection/this_day_data_provider.h"
#include "store/plist_files.h"
#include "support/http_server.h"
#include "support/pictures.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "widget/heartwell_widget.h"
#include "widget/provider.h"
#include "widget/resource_bundle.h"
#include "widget/widget_renderer.h"

// Sanitizers hold freed memory back and shadow what is used, so the resident set says
// nothing about the program there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HW_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HW_SANITIZED 1
#endif
#endif
#ifndef HW_SANITIZED
#define HW_SANITIZED 0
#endif

namespace hw::test {
namespace {

using namespace std::chrono_literals;

constexpr int kRequests = HW_SANITIZED ? 200 : 1000;
constexpr int kWarmUp = 100;
// Well below the photo byte cache's bound and what one leaked bitmap per request would add.
constexpr long kMaxGrowthBytes = 2L << 20;

long residentBytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// Counts the lines the load prints instead of keeping them.
class CountingConsole final : public env::Console {
 public:
  void writeLine(std::string_view line) override {
    if (line.starts_with("Loading time: ")) ++loads;
    if (line.find("Authentication successful") != std::string_view::npos) ++signIns;
  }
  std::atomic<int> loads{0};
  std::atomic<int> signIns{0};
};

// A photo with some detail, as the server's body; larger than the 300 × 300 box, so each
// request decodes and scales it.
std::string gradientPng(int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, width, height);
  cairo_pattern_add_color_stop_rgb(gradient, 0, 0.9, 0.2, 0.1);
  cairo_pattern_add_color_stop_rgb(gradient, 1, 0.1, 0.3, 0.8);
  cairo_set_source(cr, gradient);
  cairo_paint(cr);
  cairo_pattern_destroy(gradient);
  cairo_destroy(cr);
  std::string bytes = pngBytes(surface);
  cairo_surface_destroy(surface);
  return bytes;
}

class RequestSoak : public ::testing::Test {
 protected:
  void SetUp() override {
    HW_REQUIRE_KEYRING();
    HW_REQUIRE_EMULATOR();
    emulatorHost = std::getenv("FIREBASE_AUTH_EMULATOR_HOST");
    if (const char* p = std::getenv("HW_EMULATOR_PROJECT")) project = p;
    seedEmulatorUser(emulatorHost, project, uid, email, password);
    const auto stored = runProcess(
        {"/bin/bash", "-c", "source \"$SERVICES\" && hw_keychain_store_credentials \"$E\" \"$P\""},
        {{"SERVICES", std::string(HEARTWELL_SOURCE_DIR) + "/scripts/lib/services.sh"},
         {"E", email},
         {"P", password}});
    ASSERT_EQ(stored.exitCode, 0) << stored.output;
    writeSuite(dir.path() / "container",
               pDict({{(uid + ".numberOfImagesByDay").c_str(), pDict({{"day_7.3_2021", pInt(1)}})},
                      {(uid + ".day_7.3_2021").c_str(),
                       pArray({pDict({{"day", pText("day_7.3_2021")},
                                      {"uid", pText("entry-soak")},
                                      {"urls", pArray({pText(server.url("/photo.png"))})}})})}}),
               PlistForm::binary);
  }

  void TearDown() override {
    if (emulatorHost.empty()) return;
    keychain::SecretServiceKeychain keychain;
    (void)keychain.remove(auth::kCredentialSchema, {{"service", auth::kKeychainService}});
    (void)keychain.remove(identity::kSignedInUserSchema, {{"project", project}});
  }

  TempDir dir;
  std::string emulatorHost;
  std::string project = "demo-heartwell";
  std::string uid = "soak-" + randomText(10);
  std::string email = uid + "@heartwell.invalid";
  std::string password = randomText(20);
  const std::string photo = gradientPng(640, 480);
  LoopbackHttpServer server{[this](const SeenRequest& request) {
    Reply reply;
    if (request.target == "/photo.png") {
      reply.headers = {{"Content-Type", "image/png"}};
      reply.body = photo;
    } else {
      reply.status = 404;
    }
    return reply;
  }};
};

TEST_F(RequestSoak, ThousandTimelinesCompleteOnceAndMemoryStaysFlat) {
  // The process's wiring, as production makes it, on this test's files and services.
  env::Env env;
  env.paths.groupContainer = dir.path() / "container";
  env.paths.configHome = dir.path() / "config";
  env.paths.cacheHome = dir.path() / "cache";
  env::SystemClock clock;
  env::IcuCalendar calendar("UTC", "en_US");
  CountingConsole console;
  env::SystemRandom random;
  env::QueueExecutor executor(4);
  env::PosixFiles files;
  plist::FileSuiteStore suites(env.paths, files);
  plist::PlistDefaultsStore defaults(env.paths, files);
  keychain::SecretServiceKeychain keychain;
  net::CurlHttpClient http;
  identity::IdentityToolkitOptions options;
  options.configFile = writeServiceConfig(dir, "soak-api-key", project);
  options.emulatorHost = emulatorHost;
  identity::IdentityToolkitClient auth(options, &executor, &keychain, &files);
  env.clock = &clock;
  env.calendar = &calendar;
  env.console = &console;
  env.random = &random;
  env.executor = &executor;
  env.files = &files;
  env.suites = &suites;
  env.defaults = &defaults;
  env.keychain = &keychain;
  env.http = &http;
  env.auth = &auth;

  auth::KeychainManager credentials(env);
  auth::TodayAuth todayAuth(env, credentials);
  selection::CombinedEntryCacheSlots caches(env);
  selection::ThisDayDataProvider items(env, todayAuth,
                                       [&](const std::string& user) { return caches.cache(user); });
  images::ImageCache photoBytes;
  images::ImageLoader photos(env, photoBytes);
  const widget::Provider provider(env, items, photos);

  const widget::WidgetConfiguration configuration =
      widget::HeartwellWidgetBundle{}.body().front().body();
  widget::WidgetRenderer renderer(
      widget::ResourceBundle::of<widget::ResourceBundleClass>().strings(), calendar);
  const auto plan = host::planOutputs(configuration, "small", (dir.path() / "small.png").string());
  ASSERT_TRUE(plan) << plan.status().message();

  env::MainQueue& mainQueue = executor.mainQueue();
  // How often each request's completion ran; read after all of them.
  std::vector<std::shared_ptr<std::atomic<int>>> completions;
  long residentAtWarmUp = 0;
  std::chrono::steady_clock::time_point warmedUp;
  std::chrono::steady_clock::duration drawTime{};
  for (int request = 1; request <= kRequests; ++request) {
    auto count = std::make_shared<std::atomic<int>>(0);
    completions.push_back(count);
    auto timeline = std::make_shared<std::optional<Timeline>>();
    std::mutex answered;
    provider.getTimeline({}, [count, timeline, &answered, &mainQueue](Timeline t) {
      {
        std::lock_guard lock(answered);
        if (count->fetch_add(1) == 0) *timeline = std::move(t);
      }
      mainQueue.post([] {});  // wakes the waiting loop
    });
    ASSERT_TRUE(mainQueue.runUntil(
        [&] {
          std::lock_guard lock(answered);
          return timeline->has_value();
        },
        30s))
        << "request " << request << " did not complete";
    std::lock_guard lock(answered);
    ASSERT_EQ((*timeline)->entries.size(), 1u);
    const HeartwellEntry& entry = (*timeline)->entries.front();
    ASSERT_FALSE(entry.error) << "request " << request;
    ASSERT_EQ(entry.entryUid, "entry-soak");
    ASSERT_TRUE(entry.image) << "request " << request;
    // At one pixel per point: drawing is most of a request's time in a debug build.
    const auto drawStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(host::writeEntryPngs(configuration, entry, *plan, 1, renderer, files).ok());
    if (request > kWarmUp) drawTime += std::chrono::steady_clock::now() - drawStart;
    if (request == kWarmUp) {
      residentAtWarmUp = residentBytes();
      warmedUp = std::chrono::steady_clock::now();
    }
  }
  const auto elapsed = std::chrono::steady_clock::now() - warmedUp;
  const long residentAtEnd = residentBytes();
  // Late or second completions would land in this time.
  mainQueue.runUntil([] { return false; }, 200ms);

  for (size_t i = 0; i < completions.size(); ++i)
    EXPECT_EQ(completions[i]->load(), 1) << "request " << i + 1;
  EXPECT_EQ(console.loads.load(), kRequests);
  // Signed in once; the day's memory and the photo bytes served the rest.
  EXPECT_EQ(console.signIns.load(), 1);
  EXPECT_EQ(server.requestCount(), 1u);

  const double perRequestMs =
      std::chrono::duration<double, std::milli>(elapsed).count() / (kRequests - kWarmUp);
  const double drawMs =
      std::chrono::duration<double, std::milli>(drawTime).count() / (kRequests - kWarmUp);
  std::cout << "soak: " << kRequests << " requests; resident " << residentAtWarmUp / 1024
            << " KiB at request " << kWarmUp << ", " << residentAtEnd / 1024 << " KiB at request "
            << kRequests << "; after the warm-up " << perRequestMs << " ms per request, of which "
            << drawMs << " ms drawing\n";
  RecordProperty("residentKiBAtWarmUp", std::to_string(residentAtWarmUp / 1024));
  RecordProperty("residentKiBAtEnd", std::to_string(residentAtEnd / 1024));
  RecordProperty("msPerRequest", std::to_string(perRequestMs));
  RecordProperty("msDrawingPerRequest", std::to_string(drawMs));
  if (HW_SANITIZED) return;
  EXPECT_LT(residentAtEnd - residentAtWarmUp, kMaxGrowthBytes)
      << "grew from " << residentAtWarmUp << " to " << residentAtEnd << " bytes";
}

}  // namespace
}  // namespace hw::test
