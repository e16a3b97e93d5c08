// The production wiring makes nothing before it is used: a program that only answers a
// placeholder starts no thread of ours and touches no keychain.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "app/production.h"
#include "env/env.h"
#include "env/executor.h"
#include "widget/provider.h"

namespace hw {
namespace {

using namespace std::chrono_literals;

size_t threadCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

TEST(ProductionWiring, MakesEachFacetOnFirstUse) {
  // As main does: the queue is handed in and lives for the rest of the process.
  static env::MainQueue mainQueue;
  app::useMainQueue(mainQueue);

  const size_t before = threadCount();
  testing::internal::CaptureStdout();
  env::Env& env = env::Env::production();
  const widget::Provider provider = widget::Provider::production();
  const HeartwellEntry placeholder = provider.placeholder({});
  const std::string printed = testing::internal::GetCapturedStdout();

  EXPECT_EQ(placeholder.error, TodayAuthError::emptyResponse);
  EXPECT_EQ(printed, "") << "no keychain migration, nor any other line";
  EXPECT_EQ(threadCount(), before) << "no pool, no HTTP session thread";
  EXPECT_EQ(&env::Env::production(), &env);

  // Main-queue work goes to the queue main handed in; the pool starts with its first task.
  std::atomic<bool> ranOnMain{false};
  env.executor->postBackground(
      [&] { env.executor->postMain([&] { ranOnMain = env::MainQueue::onMainQueue(); }); });
  EXPECT_TRUE(mainQueue.runUntil([&] { return ranOnMain.load(); }, 10s));
  EXPECT_GT(threadCount(), before);
}

}  // namespace
}  // namespace hw
