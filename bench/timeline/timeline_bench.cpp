// A warm timeline request end to end, per widget family: the host's ask for a timeline
// (provider, held items, photo bytes from the in-memory cache, decode and fit), the entry's
// view, layout, Cairo/Pango drawing and the PNG encoded into memory. Writing the PNG to disk
// (with its fsync) is timed apart, and so is drawing alone.
//
// Real parts throughout: the production provider over the daily memory provider, a suite
// file written into a temporary group container, the image loader over the curl client and
// a loopback HTTP server. The sign-in is a fake that knows one user at once, as a kept user
// needs no network; warm requests do not sign in anyway, since the day's items are held.
//
//   timeline [benchmark flags]
// HEARTWELL_BENCH_PHOTOS names the folder of the drawn bench photos (drawn there on first run).

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "bench_photos.h"
#include "env/clock.h"
#include "env/console.h"
#include "env/executor.h"
#include "env/icu_calendar.h"
#include "env/posix_files.h"
#include "env/random.h"
#include "hosting/host_request.h"
#include "images/image_loader.h"
#include "net/curl_http_client.h"
#include "net/http_cache.h"
#include "plist/suite_store.h"
#include "selection/combined_entry_cache.h"
#include "selection/fake_authenticator.h"
#include "selection/this_day_data_provider.h"
#include "store/plist_files.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "widget/heartwell_widget.h"
#include "widget/provider.h"
#include "widget/resource_bundle.h"
#include "widget/view/png_encoder.h"
#include "widget/view/renderer.h"
#include "widget/view/string_table.h"
#include "widget/widget_renderer.h"

namespace {

using namespace hw;
using namespace std::chrono_literals;

constexpr double kScale = 2;  // the host's default pixels per point
constexpr auto kRequestTimeout = 30s;
constexpr const char* kUid = "bench-user-0000000000000001";

// The host prints its own answer; the provider's lines would only cost a write here.
class DiscardingConsole final : public env::Console {
 public:
  void writeLine(std::string_view) override {}
};

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The photos a benchmark may choose, by the server path they are served at.
std::map<std::string, std::string> photoFiles() {
  return {{"/demo.jpg", readFile(std::filesystem::path(HW_DEMO_PHOTOS) / "sunrise.jpg")},
          {"/12mp.jpg", readFile(benchPhotoDir() / "12mp.jpg")}};
}

std::string pngInMemory(const Bitmap& bitmap) {
  return view::encodePng(bitmap).value_or(std::string());
}

// What the production wiring gives every request: one executor, the curl client with its disk
// cache, the calendar, clock and randomness. Each store below gets its own Env over these.
struct Process {
  Process() {
    base.paths.cacheHome = cacheDir.path();
    base.clock = &clock;
    base.calendar = &calendar;
    base.console = &console;
    base.random = &random;
    base.executor = &executor;
    base.files = &disk;
    base.http = &http;
  }

  test::TempDir cacheDir;
  env::SystemClock clock;
  env::IcuCalendar calendar;
  DiscardingConsole console;
  env::SystemRandom random;
  env::PosixFiles disk;
  net::HttpCache httpCache{cacheDir.path() / "http", disk, clock};
  net::CurlHttpClient http{{.cache = &httpCache}};
  env::QueueExecutor executor{4};
  env::Env base;
  std::map<std::string, std::string> files = photoFiles();
  test::LoopbackHttpServer server{[this](const test::SeenRequest& request) {
    test::Reply reply;
    const auto found = files.find(request.target);
    if (found == files.end()) {
      reply.status = 404;
    } else {
      reply.headers = {{"Content-Type", "image/jpeg"}};
      reply.body = found->second;
    }
    return reply;
  }};
  images::ImageCache photoBytes;
  images::ImageLoader loader{base, photoBytes};
  const widget::WidgetConfiguration configuration = widget::HeartwellWidget{}.body();
  widget::WidgetRenderer renderer{
      widget::ResourceBundle::of<widget::ResourceBundleClass>().strings(), calendar};
};

Process& process() {
  static auto* p = new Process();
  return *p;
}

// A group container whose one day with photos has one entry pointing at `photoPath` on the
// loopback server, and the provider that serves it.
// The paths of a group container in `folder`.
env::Paths containerPaths(const std::filesystem::path& folder) {
  env::Paths paths;
  paths.groupContainer = folder;
  return paths;
}

struct Journal {
  explicit Journal(const std::string& photoPath) {
    const std::string uid = kUid;
    test::writeSuite(
        dir.path(),
        test::pDict(
            {{(uid + ".numberOfImagesByDay").c_str(),
              test::pDict({{"day_7.3_2021", test::pInt(1)}})},
             {(uid + ".day_7.3_2021").c_str(),
              test::pArray({test::pDict(
                  {{"day", test::pText("day_7.3_2021")},
                   {"uid", test::pText("entry-bench")},
                   {"texts", test::pInt(1)},
                   {"urls", test::pArray({test::pText(process().server.url(photoPath))})}})})}}),
        test::PlistForm::binary);
  }

  test::TempDir dir;
  plist::FileSuiteStore suites{containerPaths(dir.path()), process().disk};
  env::Env env = [this] {
    env::Env e = process().base;
    e.paths.groupContainer = dir.path();
    e.suites = &suites;
    return e;
  }();
  selection::CombinedEntryCacheSlots slots{env};
  test::FakeAuthenticator auth{process().executor, AuthUser{kUid, std::nullopt, std::nullopt}};
  selection::ThisDayDataProvider items{env, auth,
                                       [this](const std::string& uid) { return slots.cache(uid); }};
  widget::Provider provider{env, items, process().loader};
};

Journal& journal(const std::string& photoPath) {
  static std::map<std::string, std::unique_ptr<Journal>> made;
  auto& slot = made[photoPath];
  if (!slot) slot = std::make_unique<Journal>(photoPath);
  return *slot;
}

std::optional<HeartwellEntry> askTimeline(Journal& journal, WidgetFamily family) {
  TimelineContext context;
  context.family = family;
  auto answer = hosting::ask(journal.provider, hosting::RequestKind::timeline, context,
                          process().executor.mainQueue(), kRequestTimeout);
  if (!answer || !answer->entry.image) return std::nullopt;
  return std::move(answer->entry);
}

std::string drawPng(const HeartwellEntry& entry, WidgetFamily family) {
  Process& p = process();
  const view::View body = p.configuration.content(entry, widget::HostCapabilities{});
  return pngInMemory(p.renderer.render(body, family, kScale));
}

// The whole request: ask, then draw the answer's entry and encode it.
void timeline(benchmark::State& state, WidgetFamily family, const char* photoPath) {
  Journal& j = journal(photoPath);
  // The first request signs in, reads the store and downloads the photo: not timed.
  if (auto first = askTimeline(j, family); !first || drawPng(*first, family).empty()) {
    state.SkipWithError("the first request brought no photo");
    return;
  }
  for (auto _ : state) {
    const auto entry = askTimeline(j, family);
    if (!entry) {
      state.SkipWithError("no photo in the answer");
      return;
    }
    const std::string png = drawPng(*entry, family);
    if (png.empty()) {
      state.SkipWithError("cannot encode");
      return;
    }
    benchmark::DoNotOptimize(png.data());
  }
}

// Drawing alone: the entry held, its view laid out, drawn and encoded.
void draw(benchmark::State& state, WidgetFamily family) {
  const auto entry = askTimeline(journal("/demo.jpg"), family);
  if (!entry) {
    state.SkipWithError("the request brought no photo");
    return;
  }
  for (auto _ : state) {
    const std::string png = drawPng(*entry, family);
    benchmark::DoNotOptimize(png.data());
  }
}

// Writing the drawn widget as the host does: PNG bytes, then a temporary file, fsync, rename.
void write(benchmark::State& state, WidgetFamily family) {
  const auto entry = askTimeline(journal("/demo.jpg"), family);
  if (!entry) {
    state.SkipWithError("the request brought no photo");
    return;
  }
  Process& p = process();
  const Bitmap bitmap = p.renderer.render(
      p.configuration.content(*entry, widget::HostCapabilities{}), family, kScale);
  test::TempDir out;
  for (auto _ : state) {
    const auto png = view::encodePng(bitmap);
    const auto written = png ? p.disk.writeAtomically(out.path() / "widget.png", *png)
                             : env::Status(env::StatusCode::invalidData, "no PNG");
    if (!written.ok()) {
      state.SkipWithError(written.message().c_str());
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  hw::view::GettextStringTable::adoptUserLocale();  // before any thread starts
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::pair<const char*, hw::WidgetFamily> families[] = {
      {"small", hw::WidgetFamily::systemSmall},
      {"medium", hw::WidgetFamily::systemMedium},
      {"large", hw::WidgetFamily::systemLarge}};
  const std::pair<const char*, const char*> photos[] = {{"demo_jpeg", "/demo.jpg"},
                                                        {"jpeg_12mp", "/12mp.jpg"}};
  for (const auto& [photo, path] : photos)
    for (const auto& [name, family] : families)
      benchmark::RegisterBenchmark(("timeline/" + std::string(name) + "/" + photo).c_str(),
                                   [family = family, path = path](benchmark::State& state) {
                                     timeline(state, family, path);
                                   })
          ->Unit(benchmark::kMillisecond);
  for (const auto& [name, family] : families)
    benchmark::RegisterBenchmark(
        ("draw/" + std::string(name)).c_str(),
        [family = family](benchmark::State& state) { draw(state, family); })
        ->Unit(benchmark::kMillisecond);
  for (const auto& [name, family] : families)
    benchmark::RegisterBenchmark(
        ("write/" + std::string(name)).c_str(),
        [family = family](benchmark::State& state) { write(state, family); })
        ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
