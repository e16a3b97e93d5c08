/*
 * These tests cover the main queue, the thread pool and the executor that joins them. Work goes
 * from the test to a pool thread and from there back to the main queue, whose tasks run only while
 * the test thread drains it. Latches and atomics make the outcomes independent of thread timing.
 */
#include "env/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>

namespace hw::env {
namespace {

using namespace std::chrono_literals;

TEST(MainQueue, RunsTasksInOrderOnTheDrainingThread) {
  MainQueue queue;
  std::vector<int> order;
  // Plain variables are enough here, since the tasks run on the draining thread, which is this
  // one.
  bool flagged = true;
  for (int i = 0; i < 3; ++i)
    queue.post([&, i] {
      order.push_back(i);
      flagged = flagged && MainQueue::onMainQueue();
    });
  EXPECT_FALSE(MainQueue::onMainQueue());
  queue.drain();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(flagged);
  EXPECT_FALSE(queue.runOne());
}

TEST(MainQueue, RunUntilSeesTasksPostedFromOtherThreads) {
  QueueExecutor executor(2);
  std::atomic<int> done{0};
  // Each task hops from a pool thread to the main queue, so the count reaches 16 only if posts
  // from other threads are seen while the queue is being run.
  for (int i = 0; i < 16; ++i)
    executor.postBackground([&] { executor.postMain([&] { done.fetch_add(1); }); });
  EXPECT_TRUE(executor.mainQueue().runUntil([&] { return done.load() == 16; }, 5s));
}

TEST(ThreadPool, RunsConcurrentlyAndFinishesQueuedWorkOnDestruction) {
  std::atomic<int> ran{0};
  {
    ThreadPool pool(2);
    std::latch both(2);
    // Two tasks that each wait for the other prove that two workers run at once.
    for (int i = 0; i < 2; ++i)
      pool.post([&] {
        both.arrive_and_wait();
        ran.fetch_add(1);
      });
    for (int i = 0; i < 100; ++i) pool.post([&] { ran.fetch_add(1); });
  }
  // Leaving the scope destroys the pool, which must first run what is still queued: 2 + 100 tasks.
  EXPECT_EQ(ran.load(), 102);
}

TEST(ThreadPool, StartsItsWorkersWithTheFirstTask) {
  ThreadPool idle(3);
  EXPECT_EQ(idle.startedThreads(), 0u) << "a pool given no work starts no thread";

  ThreadPool pool(3);
  std::latch done(1);
  pool.post([&] { done.count_down(); });
  done.wait();
  // The first task starts all three workers at once, not one worker per task, and a later task
  // adds none.
  EXPECT_EQ(pool.startedThreads(), 3u);
  pool.post([] {});
  EXPECT_EQ(pool.startedThreads(), 3u);
}

TEST(QueueExecutor, PostsMainWorkToTheQueueItIsHanded) {
  MainQueue main;
  QueueExecutor executor(main, 1);
  EXPECT_EQ(&executor.mainQueue(), &main);
  std::atomic<bool> ran{false};
  executor.postBackground([&] { executor.postMain([&] { ran = MainQueue::onMainQueue(); }); });
  EXPECT_TRUE(main.runUntil([&] { return ran.load(); }, 5s));
}

TEST(ThreadPool, KnowsItsOwnWorkers) {
  ThreadPool pool(1);
  std::atomic<bool> inside{false};
  std::latch done(1);
  pool.post([&] {
    inside = pool.onPool();
    done.count_down();
  });
  done.wait();
  EXPECT_TRUE(inside.load());
  EXPECT_FALSE(pool.onPool());
}

}  // namespace
}  // namespace hw::env
