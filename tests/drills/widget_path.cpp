/*
 * Builds the path of a timeline request for the drills, from a suite file in a temporary directory
 * through the photo loader and HTTP client to a loopback server, and judges what comes back. The
 * fixture's constructor prepares the environment; `start()` adds server, client, loader and suite,
 * and ends in `restart()`, which makes the widget process. `askTimeline()` runs the main queue
 * until an answer is in. Teardown goes the other way, client first and server last. The test photo
 * and its checker belong together: the one draws red over blue, the other looks for those colours.
 */
#include "drills/widget_path.h"

#include <cairo.h>
#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "env/paths.h"
#include "store/plist_files.h"
#include "support/utc_calendar.h"

namespace hw::drills {

using namespace std::chrono_literals;
using test::utc;

size_t threadCount() {
  size_t count = 0;
  // Linux lists one directory here for each thread of the process, the calling one included.
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

size_t threadCountBeforeWork() {
  // A sanitizer's runtime starts a helper thread of its own with the first thread the
  // process makes; one short thread first keeps that one out of the count.
  std::thread([] {}).join();
  return threadCount();
}

namespace {

// `rgb` must hold width * height * 3 bytes, rows packed without padding.
std::string encodeJpeg(int width, int height, const std::vector<unsigned char>& rgb) {
  jpeg_compress_struct job{};
  jpeg_error_mgr errors{};
  job.err = jpeg_std_error(&errors);
  jpeg_create_compress(&job);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Given a null buffer, libjpeg allocates one with malloc and grows it as needed, which is why it
  // is released with `std::free`.
  jpeg_mem_dest(&job, &out, &size);
  job.image_width = static_cast<JDIMENSION>(width);
  job.image_height = static_cast<JDIMENSION>(height);
  job.input_components = 3;
  job.in_color_space = JCS_RGB;
  jpeg_set_defaults(&job);
  jpeg_set_quality(&job, 95, TRUE);
  jpeg_start_compress(&job, TRUE);
  while (job.next_scanline < job.image_height) {
    // libjpeg advances `next_scanline` itself as rows are written. For a width of 400, row 2
    // starts at byte 2400.
    JSAMPROW row = const_cast<unsigned char*>(rgb.data()) +
                   static_cast<size_t>(job.next_scanline) * static_cast<size_t>(width) * 3;
    jpeg_write_scanlines(&job, &row, 1);
  }
  jpeg_finish_compress(&job);
  jpeg_destroy_compress(&job);
  // The size is final only after `jpeg_finish_compress`, and the bytes must be copied before the
  // buffer is freed.
  std::string bytes(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return bytes;
}

// One pixel of an ARGB32 or RGB24 surface as (r, g, b).
void rgbAt(const Bitmap& bitmap, int x, int y, int& r, int& g, int& b) {
  // Cairo may still hold back drawing; the flush brings it into the pixel memory read directly
  // below.
  cairo_surface_flush(bitmap.surface());
  const unsigned char* data = cairo_image_surface_get_data(bitmap.surface());
  const int stride = cairo_image_surface_get_stride(bitmap.surface());
  // Rows are `stride` bytes apart, which can be more than width * 4. A pixel is one 32-bit word in
  // native byte order: 0xffff0000 gives r 255, g 0, b 0.
  const uint32_t value = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
  r = static_cast<int>((value >> 16) & 0xff);
  g = static_cast<int>((value >> 8) & 0xff);
  b = static_cast<int>(value & 0xff);
}

// Leaves room for JPEG loss and scaling: 208 still passes for 255, and 47 for 0, while 48 does
// not.
bool near(int value, int wanted) { return value > wanted - 48 && value < wanted + 48; }

}  // namespace

std::string twoToneJpeg(int width, int height) {
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 3];
      // With an odd height the extra row is blue: a height of 5 gives 2 red rows and 3 blue ones.
      const bool top = y < height / 2;
      p[0] = top ? 255 : 0;
      p[1] = 0;
      p[2] = top ? 0 : 255;
    }
  return encodeJpeg(width, height, rgb);
}

std::string noiseJpeg(int width, int height) {
  // The fixed seed gives the same pixels on each run. Noise hardly compresses, so even a small
  // picture makes a large body.
  std::mt19937 random(7);
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  for (auto& byte : rgb) byte = static_cast<unsigned char>(random());
  return encodeJpeg(width, height, rgb);
}

::testing::AssertionResult isWholeTwoTonePhoto(const Bitmap& photo) {
  if (!photo.valid()) return ::testing::AssertionFailure() << "no bitmap";
  const int w = photo.width();
  const int h = cairo_image_surface_get_height(photo.surface());
  // The longer side has to match exactly, so a photo passed on at its original size fails unless
  // it already fits.
  if (std::max(w, h) != kPhotoSide)
    return ::testing::AssertionFailure() << "not fitted into the box: " << w << " x " << h;
  // Pairs of row and wanted colour, kept off the middle where scaling blends the two. For h = 300
  // the rows are 2 and 75 in red, 225 and 297 in blue; a photo cut off half-way lacks the blue
  // ones.
  const int rows[][2] = {{2, 0}, {h / 4, 0}, {3 * h / 4, 1}, {h - 3, 1}};
  for (const auto& [y, blue] : rows)
    for (int x : {2, w / 2, w - 3}) {
      int r, g, b;
      rgbAt(photo, x, y, r, g, b);
      const bool ok = blue ? (near(r, 0) && near(g, 0) && near(b, 255))
                           : (near(r, 255) && near(g, 0) && near(b, 0));
      if (!ok)
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y << ") is " << r << "," << g << "," << b << ", wanted "
               << (blue ? "blue" : "red");
    }
  return ::testing::AssertionSuccess();
}

std::string goodSuiteBytes(const std::string& photoUrl, test::PlistForm form) {
  using namespace test;
  const std::string user = kUser;
  // The strings behind `c_str()` live until the end of this statement, so the dictionary is turned
  // into bytes within it.
  return plistBytes(pDict({{(user + ".numberOfImagesByDay").c_str(), pDict({{kDayKey, pInt(1)}})},
                           {(user + "." + kDayKey).c_str(),
                            pArray({pDict({{"day", pText(kDayKey)},
                                           {"uid", pText(kEntryUid)},
                                           {"texts", pInt(1)},
                                           {"urls", pArray({pText(photoUrl)})}})})}}),
                    form);
}

std::function<void(Timeline)> Answers::completion() {
  // Holds a bare `this`: whoever passes the function on must keep the `Answers` alive until the
  // last call.
  return [this](Timeline timeline) {
    std::lock_guard lock(mutex_);
    timelines_.push_back(std::move(timeline));
  };
}

size_t Answers::count() const {
  std::lock_guard lock(mutex_);
  return timelines_.size();
}

std::vector<Timeline> Answers::timelines() const {
  std::lock_guard lock(mutex_);
  // A copy made under the lock, so a late completion cannot change what the caller is looking at.
  return timelines_;
}

// The callback given to `items` captures `this`, so the object has to stay at its address for as
// long as `items` may call it.
WidgetProcess::WidgetProcess(env::Env& env, Authenticator& auth, PhotoSource& photos)
    : slots(env),
      items(env, auth, [this](const std::string& uid) { return slots.cache(uid); }),
      provider(env, items, photos) {}

WidgetPathTest::WidgetPathTest() : t(std::make_unique<test::TestEnv>()) {
  // `isOneEntryWithReload()` expects a reload at 10:30 on this day, so the two times must change
  // together.
  t->clock.set(utc(2024, 3, 15, 10));
  t->env.calendar = &calendar;
  t->env.paths.groupContainer = dir.path();
  // Environment and suite store both read through this wrapper, so a fault put on a path is met by
  // either.
  files = std::make_unique<test::FaultyFiles>(t->files);
  t->env.files = files.get();
  env::Paths paths;
  paths.groupContainer = dir.path();
  suites = std::make_unique<plist::FileSuiteStore>(paths, *files);
  t->env.suites = suites.get();
  auth = std::make_unique<test::FakeAuthenticator>(t->executor,
                                                   AuthUser{kUser, std::nullopt, std::nullopt},
                                                   test::FakeAuthenticator::Delivery::onMainQueue);
}

WidgetPathTest::~WidgetPathTest() {
  // A test that failed half-way still takes everything down in order: the client first, so
  // that what it cancels finds the rest of the path still there.
  if (t) t->env.http = nullptr;
  http.reset();
  if (t) t->executor.mainQueue().drain(20ms);
  // Users go before what they use: the process refers to the loader, and both were built over
  // `t->env`. After `shutDownAndExpectQuiet()` these pointers are already null and the resets do
  // nothing.
  process.reset();
  loader.reset();
  t.reset();
  server.reset();
}

void WidgetPathTest::start(test::LoopbackHttpServer::Handler handler, PathOptions options) {
  server = std::make_unique<test::LoopbackHttpServer>(std::move(handler));
  // An address set beforehand is kept, as for the refused connection. It must be settled before
  // `writeGoodSuite()`, which writes it into the suite.
  if (photoUrl_.empty()) photoUrl_ = server->url("/photos/e1.jpg");
  http = std::make_unique<net::CurlHttpClient>(options.http);
  t->env.http = http.get();
  loader = std::make_unique<images::ImageLoader>(t->env, photoCache, options.loader);
  writeGoodSuite();
  restart();
}

void WidgetPathTest::writeGoodSuite() {
  test::writeFileAtomically(suiteFile(), goodSuiteBytes(photoUrl_));
}

std::filesystem::path WidgetPathTest::suiteFile() const { return test::suitePath(dir.path()); }

void WidgetPathTest::restart() {
  // Without this, the assignment would build the new process while the old one still lives.
  process.reset();
  process = std::make_unique<WidgetProcess>(t->env, *auth, *loader);
}

WidgetPathTest::Asked WidgetPathTest::askTimeline(std::chrono::milliseconds wait) {
  Asked asked{std::make_shared<Answers>()};
  const auto begin = std::chrono::steady_clock::now();
  // The lambda shares ownership of the answers, so one that arrives after `wait` has run out still
  // finds them alive.
  process->provider.getTimeline({}, [answers = asked.answers](Timeline timeline) {
    answers->completion()(std::move(timeline));
  });
  t->executor.mainQueue().runUntil([&] { return asked.answers->count() > 0; }, wait);
  // Taken before the drain, so its 50 ms do not count as the request's time.
  asked.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - begin);
  // Gives a wrong second answer the chance to arrive, which the tests would see as a count of 2.
  t->executor.mainQueue().drain(50ms);
  return asked;
}

void WidgetPathTest::shutDownAndExpectQuiet() {
  // The client goes first: a transfer still pending would be completed now, a second time
  // for its request, and the photo's one-shot continuation would say so on the console.
  const auto begin = std::chrono::steady_clock::now();
  // Cleared before the client is destroyed, so that work run meanwhile finds null in the
  // environment and not a dying object.
  t->env.http = nullptr;
  http.reset();
  clientTeardown = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - begin);
  EXPECT_LT(clientTeardown, 2s) << "the HTTP client took long to stop";
  t->executor.mainQueue().drain(20ms);
  process.reset();
  loader.reset();
  // The console belongs to `t` and must be read before `t` goes.
  for (const auto& line : t->console.lines())
    EXPECT_EQ(line.find("continuation misuse"), std::string::npos) << line;
  t.reset();
  if (server) {
    // The server outlives the client so that it can tell whether the client closed its
    // connections. It is null when `start()` was not called.
    EXPECT_EQ(server->heldOpen(), 0u) << "a connection the server left hanging is still open";
    server.reset();
  }
  // Threads end asynchronously after their join returns only in the kernel's view; give
  // them a moment.
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  // Ends as soon as the count is back at the baseline; after two seconds the check below fails
  // with whatever is left.
  while (threadCount() > baselineThreads_ && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(threadCount(), baselineThreads_) << "threads left running";
}

namespace {
::testing::AssertionResult isOneEntryWithReload(const Timeline& timeline) {
  if (timeline.entries.size() != 1)
    return ::testing::AssertionFailure() << timeline.entries.size() << " entries";
  // A fixed time, so this holds only for requests made with the clock still where the constructor
  // set it. Tests that move the clock look at the entries themselves.
  if (!(timeline.policy == TimelineReloadPolicy::after(utc(2024, 3, 15, 10, 30))))
    return ::testing::AssertionFailure() << "not reloaded 30 minutes after the request";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult isMemory(const Timeline& timeline) {
  // A failed result is handed on as it is, which keeps the message of the innermost check.
  if (auto one = isOneEntryWithReload(timeline); !one) return one;
  const HeartwellEntry& entry = timeline.entries[0];
  if (entry.error)
    return ::testing::AssertionFailure() << "error " << static_cast<int>(*entry.error);
  if (entry.entryUid != std::optional<std::string>(kEntryUid))
    return ::testing::AssertionFailure() << "entry " << entry.entryUid.value_or("(none)");
  // The day that `kDayKey` names in the suite, not the day of the request.
  if (entry.date != utc(2021, 3, 7)) return ::testing::AssertionFailure() << "wrong date";
  return ::testing::AssertionSuccess();
}
}  // namespace

::testing::AssertionResult isMemoryWithoutPhoto(const Timeline& timeline) {
  if (auto memory = isMemory(timeline); !memory) return memory;
  if (timeline.entries[0].image) return ::testing::AssertionFailure() << "has a photo";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult isMemoryWithWholePhoto(const Timeline& timeline) {
  if (auto memory = isMemory(timeline); !memory) return memory;
  if (!timeline.entries[0].image) return ::testing::AssertionFailure() << "has no photo";
  return isWholeTwoTonePhoto(*timeline.entries[0].image);
}

::testing::AssertionResult isNoEntries(const Timeline& timeline) {
  // Even an unreadable store gives one timeline entry, which carries the error, and the usual
  // reload time.
  if (auto one = isOneEntryWithReload(timeline); !one) return one;
  const HeartwellEntry& entry = timeline.entries[0];
  if (entry.error != TodayAuthError::emptyResponse || entry.entryUid || entry.image)
    return ::testing::AssertionFailure() << "not the no-entries entry";
  return ::testing::AssertionSuccess();
}

}  // namespace hw::drills
