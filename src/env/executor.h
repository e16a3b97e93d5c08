#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace hw::env {

using Task = std::function<void()>;

// A serial queue that one thread drains: the host's main thread in the program, the test's
// own thread in tests. Tasks run one at a time in the order they were posted.
class MainQueue {
 public:
  void post(Task task);

  // Runs one task, waiting up to `timeout` for one to arrive. False when none came.
  bool runOne(std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

  // Runs tasks until `done` holds (checked before each wait) or `timeout` passes.
  // True when `done` held.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  // Runs tasks until the queue stays empty for `quiet`.
  void drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(0));

  size_t pending() const;

  // Called after every post, on the posting thread, without the queue's lock held: lets an
  // event loop that drains the queue (instead of waiting in `runOne`) know there is work.
  // Null to remove.
  void setWakeHook(std::function<void()> hook);

  // True while the calling thread is running a task of a main queue.
  static bool onMainQueue();
  // True while the calling thread is running a task of this queue.
  bool isCurrent() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> tasks_;
  std::shared_ptr<const std::function<void()>> wakeHook_;
};

// A fixed set of worker threads taking tasks in FIFO order: the global background queue.
// The workers start with the first task, so a pool that is never given work starts none.
class ThreadPool {
 public:
  explicit ThreadPool(size_t threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(Task task);

  // True while the calling thread is one of this pool's workers.
  bool onPool() const;

  // Workers started so far: none before the first task, then all of them.
  size_t startedThreads() const;

 private:
  void work();

  const size_t threads_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;  // started by the first post, under `mutex_`
};

// Threads for work that spends its time waiting on something other than the processor (a
// decode that reads a download as its bytes arrive): each task gets a thread of its own, so
// that it never holds a pool worker while it waits. Threads that have ended are joined by the
// next `run`; the destructor joins the rest.
class WaitingThreads {
 public:
  WaitingThreads() = default;
  ~WaitingThreads();
  WaitingThreads(const WaitingThreads&) = delete;
  WaitingThreads& operator=(const WaitingThreads&) = delete;

  void run(Task task);
  // Threads started and not yet joined.
  size_t live() const;

 private:
  struct Running {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  mutable std::mutex mutex_;
  std::vector<Running> running_;
};

// Where work runs: the main queue, the background pool, and threads of their own for work
// that waits. Each post returns at once; the task runs later, never on the posting call.
class Executor {
 public:
  virtual ~Executor() = default;
  virtual void postMain(Task task) = 0;
  virtual void postBackground(Task task) = 0;
  virtual void postWaiting(Task task) = 0;
};

// An executor of a main queue and a background pool. The program's main queue belongs to
// its main thread, which hands it in; tests let the executor keep a queue of its own and
// drain it through `mainQueue()`.
class QueueExecutor final : public Executor {
 public:
  explicit QueueExecutor(size_t backgroundThreads = 4);
  // Posts main-queue work to `main`, which must outlive the executor.
  QueueExecutor(MainQueue& main, size_t backgroundThreads);
  QueueExecutor(const QueueExecutor&) = delete;
  QueueExecutor& operator=(const QueueExecutor&) = delete;

  void postMain(Task task) override { main_->post(std::move(task)); }
  void postBackground(Task task) override { pool_.post(std::move(task)); }
  void postWaiting(Task task) override { waiting_.run(std::move(task)); }
  MainQueue& mainQueue() { return *main_; }
  ThreadPool& pool() { return pool_; }

 private:
  std::unique_ptr<MainQueue> ownMain_;  // null when the queue was handed in
  MainQueue* main_;
  ThreadPool pool_;
  WaitingThreads waiting_;  // declared last: joined first, while the pool and the queue exist
};

}  // namespace hw::env
