/*
 * Answers random draws from scripts that a test fills beforehand, and joins the doubles of a test
 * environment into one Env by address; one mutex guards both scripts and the recorded bounds.
 */
#include "support/test_env.h"

namespace hw::test {

void ScriptedRandom::pushUniform(uint32_t value) {
  std::lock_guard lock(mutex_);
  uniforms_.push_back(value);
}

void ScriptedRandom::pushIndex(size_t value) {
  std::lock_guard lock(mutex_);
  indices_.push_back(value);
}

uint32_t ScriptedRandom::uniform(uint32_t upperBound) {
  std::lock_guard lock(mutex_);
  bounds_.push_back(upperBound);
  // A zero bound leaves the script as it was and avoids a modulo by zero; otherwise 7 drawn under
  // bound 5 answers 2.
  if (uniforms_.empty() || upperBound == 0) return 0;
  const uint32_t value = uniforms_.front();
  uniforms_.pop_front();
  return value % upperBound;
}

size_t ScriptedRandom::index(size_t count) {
  std::lock_guard lock(mutex_);
  if (indices_.empty() || count == 0) return 0;
  const size_t value = indices_.front();
  indices_.pop_front();
  return value % count;
}

std::deque<uint32_t> ScriptedRandom::uniformBounds() const {
  std::lock_guard lock(mutex_);
  return bounds_;
}

TestEnv::TestEnv() {
  env.clock = &clock;
  env.console = &console;
  env.random = &random;
  env.files = &files;
  env.executor = &executor;
  env.paths.bundleIdentifier = env::kWidgetBundleId;
}

}  // namespace hw::test
