/*
 * Checks startTask and TaskGroup against a QueueExecutor with real worker threads. Children hand
 * in results through Yield, and whenAll closes the group and passes the collected vector to a
 * callback. Latches and atomics hold children back, so the test rather than the scheduler decides
 * what has finished when whenAll is called. Where work may still be running, the test waits with
 * runUntil on the main queue; where none is left, the callback must already have come.
 */
#include "env/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "support/call_recorder.h"

namespace hw::platform {
namespace {

using namespace std::chrono_literals;

TEST(StartTask, RunsOnThePoolAndReturnsAtOnce) {
  QueueExecutor executor(2);
  // The work blocks on this latch until startTask has returned, so a startTask that ran it inline
  // would hang the test.
  std::latch release(1);
  test::CallRecorder<bool> ran;
  startTask(executor, [&, record = ran.callback()] {
    release.wait();  // the caller is not held up by the work
    record(executor.pool().onPool());
  });
  release.count_down();
  ASSERT_TRUE(test::runUntil(executor.mainQueue(), [&] { return ran.count() == 1; }));
  EXPECT_TRUE(ran.first());
  EXPECT_NE(ran.calls()[0].thread, std::this_thread::get_id());
}

// Children finish in an order the test chooses: each waits for its own go signal.
TEST(TaskGroup, CollectsResultsInCompletionOrder) {
  // Three children block at once, so with fewer than three workers started.wait() would never
  // return.
  QueueExecutor executor(4);
  constexpr int kChildren = 3;
  std::latch started(kChildren);
  std::atomic<int> go{-1};
  TaskGroup<int> group(executor);
  for (int i = 0; i < kChildren; ++i)
    group.addTask([&, i](TaskGroup<int>::Yield yield) {
      started.count_down();
      while (go.load() != i) std::this_thread::yield();
      yield(i * 10);
      // Clearing the signal after the yield tells the loop below that this result is in, so going
      // 2, 0, 1 gives 20, 0, 10.
      go.store(-1);
    });
  test::CallRecorder<std::vector<int>> done;
  group.whenAll(done.callback());
  started.wait();  // all three run at the same time
  for (int i : {2, 0, 1}) {
    go.store(i);
    while (go.load() == i) std::this_thread::yield();
  }
  ASSERT_TRUE(test::runUntil(executor.mainQueue(), [&] { return done.count() == 1; }));
  EXPECT_EQ(done.first(), (std::vector<int>{20, 0, 10}));
  EXPECT_EQ(done.count(), 1u);
}

TEST(TaskGroup, EmptyGroupFinishesAtOnceOnTheCallersThread) {
  QueueExecutor executor(1);
  TaskGroup<int> group(executor);
  test::CallRecorder<std::vector<int>> done;
  group.whenAll(done.callback());
  // No queue is run first: the callback has to come from inside whenAll.
  ASSERT_EQ(done.count(), 1u);
  EXPECT_TRUE(done.first().empty());
  EXPECT_EQ(done.calls()[0].thread, std::this_thread::get_id());
}

TEST(TaskGroup, ChildrenThatFinishBeforeTheGroupIsClosedAreKept) {
  QueueExecutor executor(2);
  TaskGroup<int> group(executor);
  std::latch finished(2);
  for (int i = 0; i < 2; ++i)
    group.addTask([&, i](TaskGroup<int>::Yield yield) {
      yield(i);
      finished.count_down();
    });
  finished.wait();
  test::CallRecorder<std::vector<int>> done;
  group.whenAll(done.callback());
  ASSERT_EQ(done.count(), 1u);
  // The pool decides which child yields first, so only the count is checked.
  EXPECT_EQ(done.first().size(), 2u);
}

TEST(TaskGroup, AChildThatYieldsTwiceCountsOnce) {
  QueueExecutor executor(2);
  std::latch second(1);
  TaskGroup<int> group(executor);
  group.addTask([](TaskGroup<int>::Yield yield) {
    yield(1);
    // Counting yields instead of children would reach two here and finish the group while the
    // second child still waits.
    yield(2);
  });
  group.addTask([&](TaskGroup<int>::Yield yield) {
    second.wait();
    yield(3);
  });
  test::CallRecorder<std::vector<int>> done;
  group.whenAll(done.callback());
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(done.count(), 0u) << "the double yield must not finish the group early";
  second.count_down();
  ASSERT_TRUE(test::runUntil(executor.mainQueue(), [&] { return done.count() == 1; }));
  EXPECT_EQ(done.first(), (std::vector<int>{1, 3}));
  EXPECT_EQ(done.count(), 1u);
}

TEST(TaskGroup, ManyGroupsAtOnceEachFinishOnce) {
  QueueExecutor executor(4);
  constexpr int kGroups = 16;
  constexpr int kChildren = 8;
  std::atomic<int> finished{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int g = 0; g < kGroups; ++g)
    callers.emplace_back([&] {
      // The group leaves scope right after whenAll, when odd children may not have answered yet,
      // and must still finish.
      TaskGroup<int> group(executor);
      for (int i = 0; i < kChildren; ++i)
        group.addTask([&executor, i](TaskGroup<int>::Yield yield) {
          // Half of the children answer later from the pool, like a download would.
          if (i % 2) {
            executor.postBackground([yield, i] { yield(i); });
          } else {
            yield(i);
          }
        });
      group.whenAll([&](std::vector<int> results) {
        // Counted before finished, so once finished reads 16 each wrong size is already in.
        if (results.size() != kChildren) wrong.fetch_add(1);
        finished.fetch_add(1);
      });
    });
  for (auto& t : callers) t.join();
  ASSERT_TRUE(test::runUntil(executor.mainQueue(), [&] { return finished.load() == kGroups; }));
  EXPECT_EQ(finished.load(), kGroups);
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace hw::platform
