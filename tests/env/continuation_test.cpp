/*
 * These tests check that a continuation hands exactly one value to its callback, however often it
 * is resumed, and that each misuse adds one line to the console. Values arrive in a list or a
 * counter, and misuse lines in a capturing console. A leak is only known once the last copy is
 * destroyed, so each continuation lives in an inner scope or an optional, and the leak results are
 * read after it is gone.
 */
#include "env/continuation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <optional>
#include <thread>
#include <vector>

namespace hw::env {
namespace {

struct Resumes {
  // The callback holds a pointer to this object, so it must outlive every copy of the continuation
  // and stay where it is.
  std::vector<int> values;
  std::function<void(int)> callback() {
    return [this](int v) { values.push_back(v); };
  }
};

TEST(CheckedContinuation, ResumesOnceAndReportsMisuse) {
  struct Case {
    const char* name;
    int resumes;  // how many times resume is called before the last copy goes
    std::vector<int> expectedValues;
    std::vector<std::string> expectedLines;
  };
  const Case cases[] = {
      {"once", 1, {1}, {}},
      {"twice",
       2,
       {1},
       {"continuation misuse: fetchImage() tried to resume its continuation more than once"}},
      {"three times",
       3,
       {1},
       {"continuation misuse: fetchImage() tried to resume its continuation more than once",
        "continuation misuse: fetchImage() tried to resume its continuation more than once"}},
      {"never",
       0,
       {0},
       {"continuation misuse: fetchImage() leaked its continuation without resuming it"}},
  };
  for (const auto& c : cases) {
    CapturingConsole console;
    Resumes resumes;
    {
      CheckedContinuation<int> continuation("fetchImage()", &console, resumes.callback());
      // Values count from 1, so {1} shows that the first call won, while the 0 of the "never" case
      // can only come from the leak.
      for (int i = 1; i <= c.resumes; ++i) continuation.resume(i);
    }
    EXPECT_EQ(resumes.values, c.expectedValues) << c.name;
    EXPECT_EQ(console.lines(), c.expectedLines) << c.name;
  }
}

TEST(CheckedContinuation, LeakResumesWithTheGivenValueWhenTheLastCopyGoes) {
  CapturingConsole console;
  Resumes resumes;
  std::optional<CheckedContinuation<int>> kept;
  {
    CheckedContinuation<int> continuation("loadItems(completion:)", &console, resumes.callback(),
                                          42);
    kept = continuation;  // a copy keeps it alive
  }
  // The original is gone here but its copy is not, so nothing has been resumed yet.
  EXPECT_TRUE(resumes.values.empty());
  kept.reset();
  EXPECT_EQ(resumes.values, std::vector<int>{42});
  EXPECT_EQ(console.lines(),
            std::vector<std::string>{"continuation misuse: loadItems(completion:) "
                                     "leaked its continuation without resuming it"});
}

TEST(CheckedContinuation, ConcurrentResumesRunTheWaitingSideOnce) {
  CapturingConsole console;
  std::atomic<int> calls{0};
  constexpr int kThreads = 8;
  {
    CheckedContinuation<int> continuation("race", &console, [&](int) { calls.fetch_add(1); });
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] {
        // The latch holds every thread until all eight have arrived, so that the resumes really
        // compete.
        start.arrive_and_wait();
        continuation.resume(i);
      });
    for (auto& t : threads) t.join();
  }
  EXPECT_EQ(calls.load(), 1);
  // One of the eight resumes wins and the other seven each report misuse.
  EXPECT_EQ(console.lines().size(), static_cast<size_t>(kThreads - 1));
}

}  // namespace
}  // namespace hw::env
