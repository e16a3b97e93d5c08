#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include "env/clock.h"
#include "env/console.h"
#include "env/env.h"
#include "env/executor.h"
#include "env/posix_files.h"
#include "env/random.h"

namespace hw::test {

// A clock that says what the test tells it.
class FixedClock final : public env::Clock {
 public:
  explicit FixedClock(env::Instant now = env::Instant{}) : now_(now) {}
  env::Instant now() const override { return now_.load(); }
  void set(env::Instant now) { now_.store(now); }
  void advance(std::chrono::nanoseconds by) { now_.store(now_.load() + by); }

 private:
  std::atomic<env::Instant> now_;
};

// Answers scripted draws in order; when the script runs out, answers 0.
class ScriptedRandom final : public env::Random {
 public:
  void pushUniform(uint32_t value);
  void pushIndex(size_t value);
  uint32_t uniform(uint32_t upperBound) override;
  size_t index(size_t count) override;
  // The bounds that were asked for, in order.
  std::deque<uint32_t> uniformBounds() const;

 private:
  mutable std::mutex mutex_;
  std::deque<uint32_t> uniforms_;
  std::deque<size_t> indices_;
  std::deque<uint32_t> bounds_;
};

// An Env with a capturing console, a fixed clock, scripted randomness, the real files and a
// real executor whose main queue the test drains. The other facets stay null until a test
// sets them.
struct TestEnv {
  TestEnv();
  FixedClock clock;
  env::CapturingConsole console;
  ScriptedRandom random;
  env::PosixFiles files;
  env::QueueExecutor executor{2};
  env::Env env;
};

}  // namespace hw::test
