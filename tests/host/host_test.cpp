/*
 * Asks a widget provider for entries and checks what the host makes of them: a JSON line, PNG
 * files, or a run loop that asks again and again. The fixture gives each test a fake clock, an Env
 * and a main queue, and the fakes decide how, if at all, items and photos answer. Answers sent to
 * the main queue arrive only while a waiting call drains it. The session test counts how often
 * each part is made. The run loop tests put the loop on a second thread, follow its request
 * counter, then stop and join it before reading what that thread leaves behind.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <fstream>
#include <thread>

#include "host/run_loop.h"
#include "host/session.h"
#include "host/widget_output.h"
#include "hosting/entry_json.h"
#include "hosting/host_request.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "support/utc_calendar.h"
#include "widget/fakes.h"
#include "widget/view/string_table.h"
#include "widget/widget_test_support.h"

namespace hw::host {
namespace {

using namespace hw::hosting;

using namespace std::chrono_literals;
using test::Answer;
using test::utc;

// The fixture's clock starts here, so a reload 30 minutes on reads 10:30 in the expected JSON.
const env::Instant kNow = utc(2024, 3, 15, 10, 0, 0);

ThisDayItem item(const std::string& uid) {
  return ThisDayItem{utc(2021, 3, 7), "day_7.3_2021", "Mar 7, 2021", uid,
                     "http://127.0.0.1:1/" + uid + ".jpg"};
}

// Gives -1 by -1 for a file that cannot be read, so a missing PNG fails as a size mismatch. Cairo
// returns an error surface rather than null, which is why the status is checked and the surface is
// destroyed in both cases.
std::pair<int, int> pngSize(const std::filesystem::path& path) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  std::pair<int, int> size{-1, -1};
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS)
    size = {cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)};
  cairo_surface_destroy(surface);
  return size;
}

// Puts an answer together without running a provider, so a case can pair fields freely, such as a
// uid that makes no address with no image.
RequestAnswer answerOf(RequestKind kind, env::Instant date, std::optional<std::string> uid,
                       std::optional<Bitmap> image, std::optional<TodayAuthError> error,
                       std::optional<env::Instant> reloadAfter) {
  RequestAnswer answer;
  answer.kind = kind;
  answer.entry.date = date;
  answer.entry.entryUid = std::move(uid);
  answer.entry.image = std::move(image);
  answer.entry.error = error;
  answer.reloadAfter = reloadAfter;
  return answer;
}

TEST(AnswerLine, CarriesEveryFieldOfTheEntry) {
  test::UtcCalendar calendar;
  struct Case {
    const char* name;
    RequestAnswer answer;
    std::string expected;
  };
  std::vector<Case> cases;
  cases.push_back({"placeholder",
                   answerOf(RequestKind::placeholder, kNow, std::nullopt, std::nullopt,
                            TodayAuthError::emptyResponse, std::nullopt),
                   R"({"kind":"placeholder","date":"2024-03-15T10:00:00+00:00","entryUid":null,)"
                   R"("url":null,"error":"emptyResponse","state":"noPhotos","image":null})"});
  // Of the image only the width and height reach the line, and the date is the memory's own, not
  // the clock's.
  cases.push_back({"snapshot of a memory",
                   answerOf(RequestKind::snapshot, utc(2021, 3, 7), "abc",
                            test::smallBitmap(300, 200), std::nullopt, std::nullopt),
                   R"({"kind":"snapshot","date":"2021-03-07T00:00:00+00:00","entryUid":"abc",)"
                   R"("url":"vela-heartwell:/entry/abc","error":null,"state":"photo",)"
                   R"("image":{"width":300,"height":200}})"});
  cases.push_back({"timeline of a failed sign-in",
                   answerOf(RequestKind::timeline, kNow, std::nullopt, std::nullopt,
                            TodayAuthError::cannotAuthenticate, kNow + 30min),
                   R"({"kind":"timeline","date":"2024-03-15T10:00:00+00:00","entryUid":null,)"
                   R"("url":null,"error":"cannotAuthenticate","state":"access","image":null,)"
                   R"("reloadAfter":"2024-03-15T10:30:00+00:00"})"});
  // The space in the uid keeps an address from being made, so url is null while entryUid still
  // carries the text. The state is photo even without an image, because there is no error.
  cases.push_back({"timeline of a memory whose address does not parse",
                   answerOf(RequestKind::timeline, utc(2021, 3, 7), "a b", std::nullopt,
                            std::nullopt, kNow + 30min),
                   R"({"kind":"timeline","date":"2021-03-07T00:00:00+00:00","entryUid":"a b",)"
                   R"("url":null,"error":null,"state":"photo","image":null,)"
                   R"("reloadAfter":"2024-03-15T10:30:00+00:00"})"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compared as text, not as parsed JSON, so the order of the keys counts too. Unset fields are
    // written as null, except reloadAfter, which is left out altogether.
    EXPECT_EQ(answerJson(c.answer, calendar).dump(), c.expected);
  }
}

TEST(OutputPlanTest, FamiliesAndPaths) {
  const widget::WidgetConfiguration configuration = widget::HeartwellWidget{}.body();
  using Files = std::vector<std::pair<WidgetFamily, std::filesystem::path>>;
  struct Case {
    const char* family;
    const char* out;
    std::optional<Files> expected;
  };
  // With "all", out is a directory, and an empty one means the current directory. With a single
  // family, out is the file itself, and an empty one becomes the family's name plus .png. Paths
  // compare by their parts, so ./medium.png and medium.png are different answers here.
  const std::vector<Case> cases = {
      {"all", "",
       Files{{WidgetFamily::systemSmall, "./small.png"},
             {WidgetFamily::systemMedium, "./medium.png"},
             {WidgetFamily::systemLarge, "./large.png"}}},
      {"all", "out",
       Files{{WidgetFamily::systemSmall, "out/small.png"},
             {WidgetFamily::systemMedium, "out/medium.png"},
             {WidgetFamily::systemLarge, "out/large.png"}}},
      {"medium", "", Files{{WidgetFamily::systemMedium, "medium.png"}}},
      {"large", "shots/w.png", Files{{WidgetFamily::systemLarge, "shots/w.png"}}},
      {"huge", "", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + c.out);
    const auto plan = planOutputs(configuration, c.family, c.out);
    // An unknown or empty family must fail with a code and a message rather than fall back to some
    // default plan.
    if (!c.expected) {
      EXPECT_FALSE(plan);
      EXPECT_EQ(plan.status().code(), env::StatusCode::invalidData);
      EXPECT_NE(plan.status().message(), "");
      continue;
    }
    ASSERT_TRUE(plan) << plan.status().message();
    EXPECT_EQ(plan->files, *c.expected);
  }
}

class HostTest : public ::testing::Test {
 protected:
  // The body runs after the members are built, so the Env can point at the calendar declared below
  // it. Expected dates end in +00:00, which a calendar following the machine's own time zone would
  // break.
  HostTest() {
    t.env.calendar = &calendar;
    t.clock.set(kNow);
  }
  env::MainQueue& mainQueue() { return t.executor.mainQueue(); }

  // A session over the test's Env and main queue, with the given provider and photos.
  SessionParts partsWith(const widget::Provider& provider, PhotoSource& photos) {
    // The Env and the photo source are handed out by reference, the provider as a copy made when
    // asked for. The lambdas refer to the test's locals, so those must outlive the session.
    return {[this]() -> env::Env& { return t.env; }, &mainQueue(), [&provider] { return provider; },
            [&photos]() -> PhotoSource& { return photos; }};
  }

  // Where the run loop draws, one family at one point per pixel.
  Drawing smallDrawing(const std::filesystem::path& out, widget::HostCapabilities host = {}) {
    Drawing drawing;
    drawing.configuration = widget::HeartwellWidget{}.body();
    drawing.plan = *planDirectory(drawing.configuration, "small", out);
    drawing.scale = 1;
    drawing.host = host;
    return drawing;
  }

  test::TestEnv t;
  test::UtcCalendar calendar;
  view::KeyStringTable strings;
  test::TempDir dir;
};

TEST_F(HostTest, WritesOnePngPerFamilyAtTheScale) {
  widget::WidgetRenderer renderer(strings, calendar);
  const widget::WidgetConfiguration configuration = widget::HeartwellWidget{}.body();
  // Neither a nor b exists yet, so a successful write also shows that parent directories get made.
  const auto plan = planOutputs(configuration, "all", (dir.path() / "a" / "b").string());
  ASSERT_TRUE(plan);
  const HeartwellEntry entry{kNow, std::nullopt, std::nullopt, TodayAuthError::emptyResponse};
  ASSERT_TRUE(writeEntryPngs(configuration, entry, *plan, 1.5, renderer, t.files).ok());
  // In points the families are 170 by 170, 364 by 170 and 364 by 382; times 1.5 that gives the
  // pixel sizes here, such as 364 * 1.5 = 546.
  EXPECT_EQ(pngSize(dir.path() / "a/b/small.png"), std::make_pair(255, 255));
  EXPECT_EQ(pngSize(dir.path() / "a/b/medium.png"), std::make_pair(546, 255));
  EXPECT_EQ(pngSize(dir.path() / "a/b/large.png"), std::make_pair(546, 573));
  // Pictures for whoever shows them: readable by others too.
  EXPECT_EQ(std::filesystem::status(dir.path() / "a/b/small.png").permissions() &
                std::filesystem::perms::others_read,
            std::filesystem::perms::others_read);

  // A path that cannot be a directory is reported, not thrown.
  std::ofstream(dir.path() / "file") << "x";
  const auto blocked =
      planOutputs(configuration, "small", (dir.path() / "file" / "s.png").string());
  // Planning succeeds even with a regular file where the directory should be. The failure comes
  // from the write, whose message must name the picture it could not make.
  ASSERT_TRUE(blocked);
  const auto written = writeEntryPngs(configuration, entry, *blocked, 2, renderer, t.files);
  EXPECT_FALSE(written.ok());
  EXPECT_NE(written.message().find("s.png"), std::string::npos) << written.message();
}

TEST_F(HostTest, AskRunsTheMainQueueUntilTheAnswerComes) {
  // The items come from the main queue, as sign-in outcomes do: only a host that drains it
  // while waiting ever gets its answer.
  test::FakeItemsSource items(t.executor, ItemsResult::success({item("abc")}), Answer::onMainQueue);
  test::FakePhotoSource photos(t.executor);
  photos.add("http://127.0.0.1:1/abc.jpg", test::smallBitmap(30, 20));
  const widget::Provider provider(t.env, items, photos);
  for (RequestKind kind : {RequestKind::snapshot, RequestKind::timeline}) {
    SCOPED_TRACE(std::string(kindName(kind)));
    // The 10 seconds are a limit, not a delay: the call returns as soon as the answer has come.
    const auto answer = ask(provider, kind, {}, mainQueue(), 10s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, kind);
    EXPECT_EQ(answer->entry.entryUid, "abc");
    ASSERT_TRUE(answer->entry.image);
    EXPECT_EQ(answer->entry.image->width(), 30);
    EXPECT_EQ(answer->reloadAfter.has_value(), kind == RequestKind::timeline);
    if (answer->reloadAfter) {
      // The fake clock has not moved, so the reload date can be compared exactly: 10:00 plus 30
      // minutes.
      EXPECT_EQ(*answer->reloadAfter, kNow + 30min);
    }
  }
  const auto placeholder = ask(provider, RequestKind::placeholder, {}, mainQueue(), 10s);
  ASSERT_TRUE(placeholder);
  EXPECT_EQ(placeholder->entry.error, TodayAuthError::emptyResponse);
  // One load each for the snapshot and the timeline; the placeholder answers without asking the
  // source.
  EXPECT_EQ(items.calls(), 2);
}

// Keeps every request open: never answers and never lets go of the completion.
class SilentItemsSource final : public ThisDayItemsSource {
 public:
  void loadItems(std::function<void(ItemsResult)> completion) override {
    // The lock lets requests from different threads add to the list.
    std::lock_guard lock(mutex_);
    held_.push_back(std::move(completion));
  }

 private:
  std::mutex mutex_;
  std::vector<std::function<void(ItemsResult)>> held_;
};

TEST_F(HostTest, AskStopsWaitingAtItsTimeOutOrWhenCancelled) {
  SilentItemsSource items;
  test::FakePhotoSource photos(t.executor);
  const widget::Provider provider(t.env, items, photos);

  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(ask(provider, RequestKind::timeline, {}, mainQueue(), 100ms));
  // Only the lower bound is checked: giving up early is wrong, while a busy machine may well take
  // longer.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);

  started = std::chrono::steady_clock::now();
  std::atomic<bool> cancelled{false};
  std::thread canceller([&] {
    std::this_thread::sleep_for(20ms);
    cancelled = true;
  });
  EXPECT_FALSE(
      ask(provider, RequestKind::snapshot, {}, mainQueue(), 10s, [&] { return cancelled.load(); }));
  canceller.join();
  // The limit was 10 seconds, so coming back in under 5 shows that the cancel flag, set after
  // about 20 ms, ended the wait and not the time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

// The commands share one session, which makes each part when a command first needs it: a
// placeholder never asks for the photo source, and nothing is asked for twice.
TEST_F(HostTest, SessionMakesEachPartOnFirstUse) {
  test::FakeItemsSource items(t.executor, ItemsResult::success({item("abc")}));
  test::FakePhotoSource photos(t.executor, Answer::onMainQueue);
  photos.add("http://127.0.0.1:1/abc.jpg", test::smallBitmap(30, 20));
  const widget::Provider provider(t.env, items, photos);
  int envs = 0, providers = 0, photoSources = 0;
  // Each lambda counts its calls, so the checks below can tell when a part is first made and
  // whether it is made again.
  HostSession session({[&]() -> env::Env& {
                         ++envs;
                         return t.env;
                       },
                       &mainQueue(),
                       [&] {
                         ++providers;
                         return provider;
                       },
                       [&]() -> PhotoSource& {
                         ++photoSources;
                         return photos;
                       }});
  EXPECT_EQ(envs + providers + photoSources, 0) << "making the session makes nothing";

  ASSERT_TRUE(session.ask(RequestKind::placeholder, {}, 10s));
  EXPECT_EQ(providers, 1);
  EXPECT_EQ(photoSources, 0);
  EXPECT_EQ(items.calls(), 0);

  const auto answer = session.ask(RequestKind::snapshot, {}, 10s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->entry.entryUid, "abc");
  // Still one: the snapshot uses the provider that was made for the placeholder.
  EXPECT_EQ(providers, 1);

  // The photo command's path: the photo comes on the main queue, which the session drains.
  const auto photo = session.fetchPhoto("http://127.0.0.1:1/abc.jpg", 10s);
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->width(), 30);
  // An address nobody added comes back empty, and this second fetch must reuse the photo source of
  // the first.
  EXPECT_FALSE(session.fetchPhoto("http://127.0.0.1:1/none.jpg", 10s));
  EXPECT_EQ(photoSources, 1);
  // The provider here is ready-made, so these commands may not need the Env at all. The rule is at
  // most once, not exactly once.
  EXPECT_LE(envs, 1);
}

TEST_F(HostTest, FetchPhotoGivesUpAtItsLimit) {
  test::FakeItemsSource items(t.executor, ItemsResult::success({}));
  // This source never answers, so nothing but the limit can end the wait below.
  test::FakePhotoSource photos(t.executor, Answer::never);
  const widget::Provider provider(t.env, items, photos);
  HostSession session(partsWith(provider, photos));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(session.fetchPhoto("http://127.0.0.1:1/abc.jpg", 50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);
}

TEST_F(HostTest, RunReloadsAtTheReloadDateAndOnRequestAndStops) {
  test::FakeItemsSource items(t.executor, ItemsResult::failure(TodayAuthError::cannotAuthenticate),
                              Answer::onMainQueue);
  test::FakePhotoSource photos(t.executor);
  const widget::Provider provider(t.env, items, photos);
  HostSession session(partsWith(provider, photos));
  RunOptions options;
  // With 5 ms between polls, each 50 ms pause below spans several of them, enough for a reload
  // that comes too early to show up in the counter.
  options.pollInterval = 5ms;
  RunLoop loop(session, options, drawEachAnswer(session, smallDrawing(dir.path())));

  // Starts at a value other than 0, so the 0 checked at the end must come from run(). The loop's
  // thread writes it, and the test reads it only after the join.
  int status = -1;
  std::thread host([&] { status = loop.run(); });
  // Returns the count even when the deadline passes, so a stalled loop fails as a wrong number
  // instead of hanging the test.
  auto waitFor = [&](int requests) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (loop.requests() < requests && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    return loop.requests();
  };

  ASSERT_EQ(waitFor(1), 1);
  // Read as soon as the counter reaches 1, so the loop must count a request only after its picture
  // is written. At scale 1 the small family is 170 by 170 pixels.
  EXPECT_EQ(pngSize(dir.path() / "small.png"), std::make_pair(170, 170));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(loop.requests(), 1) << "nothing happens before the reload date";

  // Now 10:29, one minute short of the reload date, so the count must stay at 1.
  t.clock.advance(29min);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(loop.requests(), 1);
  t.clock.advance(1min);  // the reload date: 30 minutes after the first request began
  EXPECT_EQ(waitFor(2), 2);

  loop.reloadNow();  // what SIGHUP does
  // The clock still stands at 10:30 and the next reload date is 11:00, so only reloadNow can have
  // caused this third request.
  EXPECT_EQ(waitFor(3), 3);

  loop.stop();  // what SIGINT and SIGTERM do
  host.join();
  EXPECT_EQ(status, 0);
  // One load per request: stopping must not ask once more on the way out.
  EXPECT_EQ(items.calls(), 3);

  // One line per request, each a timeline with its reload date.
  const auto lines = t.console.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(nlohmann::json::parse(lines[0])["reloadAfter"], "2024-03-15T10:30:00+00:00");
  // The second request began at 10:30, so its reload date is half an hour after that, not after
  // the first one's start.
  EXPECT_EQ(nlohmann::json::parse(lines[1])["reloadAfter"], "2024-03-15T11:00:00+00:00");
  EXPECT_EQ(nlohmann::json::parse(lines[2])["state"], "access");
}

// The run command's --no-container-backgrounds reaches every drawing of the loop: a host
// without container backgrounds never shows the entry's photo.
TEST_F(HostTest, RunDrawsAsTheHostItWasToldItIs) {
  for (const bool containerBackgrounds : {true, false}) {
    SCOPED_TRACE(containerBackgrounds ? "container backgrounds" : "plain backgrounds");
    test::FakeItemsSource items(t.executor, ItemsResult::success({item("abc")}),
                                Answer::onMainQueue);
    test::FakePhotoSource photos(t.executor);
    // A solid red photo lets a single pixel tell whether it was drawn.
    photos.add("http://127.0.0.1:1/abc.jpg", test::solidBitmap(300, 200, 1, 0, 0));
    const widget::Provider provider(t.env, items, photos);
    HostSession session(partsWith(provider, photos));
    // Each round draws into its own directory, so the second cannot pass or fail on the picture
    // the first one left.
    const auto out = dir.path() / (containerBackgrounds ? "modern" : "older");
    RunOptions options;
    options.pollInterval = 5ms;
    RunLoop loop(session, options,
                 drawEachAnswer(session, smallDrawing(out, {containerBackgrounds})));
    std::thread host([&] { loop.run(); });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (loop.requests() < 1 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    loop.stop();
    host.join();
    // Exactly one request: the fake clock stands still, so the reload date never arrives before
    // the stop.
    ASSERT_EQ(loop.requests(), 1);

    const Bitmap drawn(cairo_image_surface_create_from_png((out / "small.png").c_str()));
    ASSERT_TRUE(drawn.valid());
    const test::Pixel centre = test::pixelAt(drawn, drawn.width() / 2, drawn.height() / 2);
    // The bounds are loose, so a red altered by scaling or blending still counts, while a plain
    // grey, white or black background does not.
    const bool red = centre.r > 150 && centre.g < 80 && centre.b < 80;
    EXPECT_EQ(red, containerBackgrounds) << "the photo shows only with container backgrounds";
  }
}

}  // namespace
}  // namespace hw::host
