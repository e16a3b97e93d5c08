#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "env/executor.h"

namespace hw::test {

// Records every call of a completion: its argument, the thread it ran on and whether that
// thread was running a main-queue task. Used to check that a completion runs exactly once
// and where.
template <typename T>
class CallRecorder {
 public:
  struct Call {
    T value;
    std::thread::id thread;
    bool onMainQueue;
  };

  std::function<void(T)> callback() {
    return [this](T value) {
      std::lock_guard lock(mutex_);
      calls_.push_back(
          Call{std::move(value), std::this_thread::get_id(), env::MainQueue::onMainQueue()});
    };
  }

  size_t count() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
  }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // The value of the first call; only after `count() > 0`.
  T first() const {
    std::lock_guard lock(mutex_);
    return calls_.front().value;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

// Runs main-queue tasks until `done` holds or five seconds pass; then keeps draining until
// the queue has stayed empty for a short while, so that a late second call would be seen.
inline bool runUntil(env::MainQueue& queue, const std::function<bool()>& done) {
  const bool reached = queue.runUntil(done, std::chrono::seconds(5));
  queue.drain(std::chrono::milliseconds(30));
  return reached;
}

}  // namespace hw::test
