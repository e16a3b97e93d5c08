#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "env/executor.h"

namespace hw::platform {

// Starts a piece of work that nobody waits for, on the background pool: not tied to the
// calling thread nor to the main queue. The caller returns at once.
inline void startTask(Executor& executor, Task work) { executor.postBackground(std::move(work)); }

// Continues a task after it has awaited something: the rest runs on the background pool, as
// a task resumes on the runtime's own threads, never on the thread that handed over what was
// awaited (which may be the main queue's).
inline void resumeTask(Executor& executor, Task rest) { executor.postBackground(std::move(rest)); }

// A group of child tasks that run concurrently on the background pool, each handing over
// one result. The results are collected in the order in which the children finish; when
// every child has finished and the group has been closed with `whenAll`, the collected list
// goes to the `whenAll` callback on the thread of whichever finished last (the caller's own
// thread when there was nothing left to wait for).
//
// Every child must call its `yield` exactly once. A second call from the same child is
// ignored, so a faulty child can neither add a result twice nor finish the group early.
template <typename T>
class TaskGroup {
 public:
  using Yield = std::function<void(T)>;
  using Child = std::function<void(Yield)>;

  explicit TaskGroup(Executor& executor) : executor_(executor), state_(std::make_shared<State>()) {}

  // Adds one child; it starts on the pool at once.
  void addTask(Child child) {
    {
      std::lock_guard lock(state_->mutex);
      ++state_->remaining;
    }
    auto state = state_;
    executor_.postBackground([state, child = std::move(child)] {
      auto yielded = std::make_shared<std::atomic<bool>>(false);
      child([state, yielded](T value) {
        if (!yielded->exchange(true)) state->add(std::move(value));
      });
    });
  }

  // Closes the group: no more children; `done` gets all results once the last has finished.
  void whenAll(std::function<void(std::vector<T>)> done) {
    std::unique_lock lock(state_->mutex);
    state_->done = std::move(done);
    state_->closed = true;
    state_->finishIfComplete(lock);
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<T> results;
    size_t remaining = 0;
    bool closed = false;
    std::function<void(std::vector<T>)> done;

    void add(T value) {
      std::unique_lock lock(mutex);
      results.push_back(std::move(value));
      --remaining;
      finishIfComplete(lock);
    }

    // Called with `mutex` held; releases it before handing the results over.
    void finishIfComplete(std::unique_lock<std::mutex>& lock) {
      if (!closed || remaining != 0 || !done) return;
      auto callback = std::move(done);
      done = nullptr;
      auto all = std::move(results);
      lock.unlock();
      callback(std::move(all));
    }
  };

  Executor& executor_;
  std::shared_ptr<State> state_;
};

}  // namespace hw::platform
