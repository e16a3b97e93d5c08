// Timeline requests while the suite file is replaced, cut short or made unreadable: no crash,
// no hang, the no-entries outcome for a store that cannot be read, and the good data again
// once the file is back.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "drills/widget_path.h"
#include "store/plist_files.h"
#include "support/utc_calendar.h"

namespace hw::drills {
namespace {

using namespace std::chrono_literals;
using test::utc;

const std::string& photoBytes() {
  static const std::string bytes = twoToneJpeg(400, 300);
  return bytes;
}

test::Reply photoReply(const test::SeenRequest&) {
  return {200, {{"Content-Type", "image/jpeg"}}, photoBytes()};
}

class StoreDrill : public WidgetPathTest {
 protected:
  // A first request reads the good suite, so that what follows replaces a file the store
  // has already parsed.
  void startWithGoodSuite() {
    start(photoReply);
    const Asked first = askTimeline();
    ASSERT_EQ(first.answers->count(), 1u);
    ASSERT_TRUE(isMemoryWithWholePhoto(first.answers->timelines()[0]));
  }

  // A new process after the suite is back: it shows the memory with its photo.
  void expectRestoredSuiteIsSeen() {
    std::filesystem::remove_all(suiteFile());
    writeGoodSuite();
    restart();
    const Asked asked = askTimeline();
    ASSERT_EQ(asked.answers->count(), 1u);
    EXPECT_TRUE(isMemoryWithWholePhoto(asked.answers->timelines()[0]));
  }

  // A new process over the broken suite: the no-entries outcome, promptly.
  void expectNoEntriesFromANewProcess() {
    restart();
    const Asked asked = askTimeline(5s);
    ASSERT_EQ(asked.answers->count(), 1u);
    EXPECT_TRUE(isNoEntries(asked.answers->timelines()[0]));
    EXPECT_LT(asked.took, 3s);
  }
};

// The same memory under another entry, as another version of the suite that the app may
// write, in the other file form.
std::string otherSuiteBytes(const std::string& photoUrl) {
  using namespace test;
  const std::string user = kUser;
  return plistBytes(pDict({{(user + ".numberOfImagesByDay").c_str(), pDict({{kDayKey, pInt(3)}})},
                           {(user + ".monthsWithExistingData").c_str(), pArray({pText("3_2021")})},
                           {(user + "." + kDayKey).c_str(),
                            pArray({pDict({{"day", pText(kDayKey)},
                                           {"uid", pText("e2")},
                                           {"urls", pArray({pText(photoUrl)})}})})}}),
                    PlistForm::xml);
}

TEST_F(StoreDrill, SuiteReplacedByRenameWhileTimelinesRun) {
  start(photoReply);
  // Sign-in outcomes from a service thread, so that every host thread's request runs on its
  // own without the main queue.
  process.reset();
  auth = std::make_unique<test::FakeAuthenticator>(t->executor,
                                                   AuthUser{kUser, std::nullopt, std::nullopt},
                                                   test::FakeAuthenticator::Delivery::onPool);
  restart();

  const std::string versions[] = {goodSuiteBytes(photoUrl()),
                                  otherSuiteBytes(server->url("/photos/e2.jpg"))};
  std::atomic<bool> stop{false};
  std::atomic<int> replacements{0};
  std::thread writer([&] {
    for (int i = 0; !stop.load(); ++i) {
      test::writeFileAtomically(suiteFile(), versions[i % 2]);
      replacements.fetch_add(1);
      std::this_thread::sleep_for(1ms);
    }
  });

  // Half of the requests go to the one long-lived process, half to a new process each, which
  // reads the suite afresh. All processes stay alive until the end.
  constexpr int kHosts = 4;
  constexpr int kRequestsPerHost = 8;
  std::mutex mutex;
  std::vector<std::unique_ptr<WidgetProcess>> fresh;
  std::vector<std::shared_ptr<Answers>> answers;
  std::atomic<int> hostsDone{0};
  std::vector<std::thread> hosts;
  for (int h = 0; h < kHosts; ++h)
    hosts.emplace_back([&, h] {
      for (int r = 0; r < kRequestsPerHost; ++r) {
        WidgetProcess* target = process.get();
        if ((h + r) % 2 == 1) {
          auto made = std::make_unique<WidgetProcess>(t->env, *auth, *loader);
          target = made.get();
          std::lock_guard lock(mutex);
          fresh.push_back(std::move(made));
        }
        auto answer = std::make_shared<Answers>();
        {
          std::lock_guard lock(mutex);
          answers.push_back(answer);
        }
        target->provider.getTimeline(
            {}, [answer](Timeline timeline) { answer->completion()(std::move(timeline)); });
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (answer->count() == 0 && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(1ms);
      }
      hostsDone.fetch_add(1);
    });
  // Downloaded photos are handed over on the main queue, which this thread runs.
  t->executor.mainQueue().runUntil([&] { return hostsDone.load() == kHosts; }, 60s);
  for (auto& host : hosts) host.join();
  stop = true;
  writer.join();
  t->executor.mainQueue().drain(50ms);
  EXPECT_GT(replacements.load(), 2);

  ASSERT_EQ(answers.size(), static_cast<size_t>(kHosts * kRequestsPerHost));
  for (size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE("request " + std::to_string(i));
    ASSERT_EQ(answers[i]->count(), 1u);
    const Timeline timeline = answers[i]->timelines()[0];
    ASSERT_EQ(timeline.entries.size(), 1u);
    const HeartwellEntry& entry = timeline.entries[0];
    // Both versions list the same day with one entry, so every read, whichever version it
    // met, finds a memory; a torn read would show as no entries.
    EXPECT_FALSE(entry.error.has_value());
    EXPECT_TRUE(entry.entryUid == "e1" || entry.entryUid == "e2") << entry.entryUid.value_or("");
    EXPECT_EQ(entry.date, utc(2021, 3, 7));
    ASSERT_TRUE(entry.image.has_value());
    EXPECT_TRUE(isWholeTwoTonePhoto(*entry.image));
  }

  expectRestoredSuiteIsSeen();
  {
    std::lock_guard lock(mutex);
    fresh.clear();
  }
  shutDownAndExpectQuiet();
}

// Cut points of a suite file, truncated in place.
struct Cut {
  const char* name;
  test::PlistForm form;
  std::function<size_t(const std::string& whole)> at;
};

const Cut kCuts[] = {
    {"Empty", test::PlistForm::binary, [](const std::string&) { return size_t{0}; }},
    {"OneByte", test::PlistForm::binary, [](const std::string&) { return size_t{1}; }},
    {"MagicOnly", test::PlistForm::binary, [](const std::string&) { return size_t{8}; }},
    {"BinaryHalf", test::PlistForm::binary, [](const std::string& s) { return s.size() / 2; }},
    {"BinaryWithoutTheLastByte", test::PlistForm::binary,
     [](const std::string& s) { return s.size() - 1; }},
    {"XmlHalf", test::PlistForm::xml, [](const std::string& s) { return s.size() / 2; }},
    {"XmlWithoutTheClosingTags", test::PlistForm::xml,
     [](const std::string& s) { return s.rfind("</dict>"); }},
};

void PrintTo(const Cut& cut, std::ostream* out) { *out << cut.name; }

class TruncatedSuite : public StoreDrill, public ::testing::WithParamInterface<Cut> {};

TEST_P(TruncatedSuite, ReadsAsAnEmptyStoreUntilTheFileIsBack) {
  ASSERT_NO_FATAL_FAILURE(startWithGoodSuite());
  // The same suite in the case's form, then cut where the case says.
  const std::string whole = goodSuiteBytes(photoUrl(), GetParam().form);
  test::writeFileAtomically(suiteFile(), whole);
  const size_t cut = GetParam().at(whole);
  ASSERT_LT(cut, whole.size());
  std::filesystem::resize_file(suiteFile(), cut);

  expectNoEntriesFromANewProcess();
  expectRestoredSuiteIsSeen();
  shutDownAndExpectQuiet();
}

INSTANTIATE_TEST_SUITE_P(Cuts, TruncatedSuite, ::testing::ValuesIn(kCuts),
                         [](const auto& info) { return std::string(info.param.name); });

// The process that read the good suite keeps today's memory, and its store readers keep the
// photo counts; the day's entries are read afresh for each new day.
TEST_F(StoreDrill, TheSameProcessSeesTheRestoredSuiteOnTheNextDay) {
  ASSERT_NO_FATAL_FAILURE(startWithGoodSuite());
  const std::string whole = goodSuiteBytes(photoUrl());
  std::filesystem::resize_file(suiteFile(), whole.size() / 2);

  const Asked sameDay = askTimeline();
  ASSERT_EQ(sameDay.answers->count(), 1u);
  EXPECT_TRUE(isMemoryWithWholePhoto(sameDay.answers->timelines()[0]));

  t->clock.set(utc(2024, 3, 16, 10));
  const Asked nextDay = askTimeline();
  ASSERT_EQ(nextDay.answers->count(), 1u);
  ASSERT_EQ(nextDay.answers->timelines()[0].entries.size(), 1u);
  EXPECT_EQ(nextDay.answers->timelines()[0].entries[0].error, TodayAuthError::emptyResponse);

  writeGoodSuite();
  t->clock.set(utc(2024, 3, 17, 10));
  const Asked restored = askTimeline();
  ASSERT_EQ(restored.answers->count(), 1u);
  const Timeline timeline = restored.answers->timelines()[0];
  ASSERT_EQ(timeline.entries.size(), 1u);
  EXPECT_EQ(timeline.entries[0].entryUid, kEntryUid);
  ASSERT_TRUE(timeline.entries[0].image.has_value());
  EXPECT_TRUE(isWholeTwoTonePhoto(*timeline.entries[0].image));
  shutDownAndExpectQuiet();
}

// Ways the suite's path stops giving a readable file.
struct Unreadable {
  const char* name;
  // Makes the file at the path unreadable, with the path's files to put a fault in where the
  // operating system would not stop this process.
  std::function<void(const std::filesystem::path&, test::FaultyFiles&)> make;
};

bool readable(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

const Unreadable kUnreadables[] = {
    // Root (or CAP_DAC_OVERRIDE) reads whatever the permissions say: then the path's files
    // refuse it as the operating system would refuse anyone else.
    {"NoReadPermission",
     [](const std::filesystem::path& file, test::FaultyFiles& files) {
       std::filesystem::permissions(file, std::filesystem::perms::none);
       if (readable(file)) files.denyReading(file);
     }},
    {"Directory",
     [](const std::filesystem::path& file, test::FaultyFiles&) {
       std::filesystem::remove(file);
       std::filesystem::create_directory(file);
     }},
    // Opening a FIFO without a writer would block a plain reader for good.
    {"Fifo",
     [](const std::filesystem::path& file, test::FaultyFiles&) {
       std::filesystem::remove(file);
       ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
     }},
    {"DanglingSymlink",
     [](const std::filesystem::path& file, test::FaultyFiles&) {
       std::filesystem::remove(file);
       std::filesystem::create_symlink(file.parent_path() / "gone.plist", file);
     }},
    {"SymlinkLoop",
     [](const std::filesystem::path& file, test::FaultyFiles&) {
       std::filesystem::remove(file);
       std::filesystem::create_symlink(file.filename(), file);
     }},
};

void PrintTo(const Unreadable& unreadable, std::ostream* out) { *out << unreadable.name; }

class UnreadableSuite : public StoreDrill, public ::testing::WithParamInterface<Unreadable> {};

TEST_P(UnreadableSuite, ReadsAsAnEmptyStoreUntilTheFileIsBack) {
  ASSERT_NO_FATAL_FAILURE(startWithGoodSuite());
  ASSERT_NO_FATAL_FAILURE(GetParam().make(suiteFile(), *files));
  expectNoEntriesFromANewProcess();
  expectRestoredSuiteIsSeen();
  shutDownAndExpectQuiet();
}

INSTANTIATE_TEST_SUITE_P(Ways, UnreadableSuite, ::testing::ValuesIn(kUnreadables),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hw::drills
