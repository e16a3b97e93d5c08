/*
 * Runs tasks in three ways: in order on whichever thread pumps a MainQueue, on a fixed number of
 * ThreadPool workers, or on a new thread per task in WaitingThreads. Each guards its lists with a
 * mutex that is released before a task runs, so a task may post more work. Thread-local markers
 * record which queue or pool the current thread is working for. Both thread owners join their
 * threads on destruction.
 */
#include "env/executor.h"

#include <algorithm>
#include <iterator>

namespace hw::env {

namespace {
thread_local int mainQueueDepth = 0;
thread_local const MainQueue* currentMainQueue = nullptr;
thread_local const ThreadPool* currentPool = nullptr;

// Marks the thread for the length of one task and restores the outer queue even if the task
// throws. When a task of queue A pumps queue B, B is current until its task returns, then A is
// again.
struct MainQueueScope {
  explicit MainQueueScope(const MainQueue* queue) : outer(currentMainQueue) {
    ++mainQueueDepth;
    currentMainQueue = queue;
  }
  ~MainQueueScope() {
    --mainQueueDepth;
    currentMainQueue = outer;
  }
  const MainQueue* outer;
};
}  // namespace

void MainQueue::post(Task task) {
  std::shared_ptr<const std::function<void()>> hook;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    // Sharing ownership keeps the hook alive through the call below, even if setWakeHook replaces
    // it meanwhile. It is called without the lock, so it may use this queue.
    hook = wakeHook_;
  }
  ready_.notify_one();
  if (hook) (*hook)();
}

void MainQueue::setWakeHook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  wakeHook_ = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
}

bool MainQueue::runOne(std::chrono::milliseconds timeout) {
  Task task;
  {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, timeout, [&] { return !tasks_.empty(); })) return false;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  MainQueueScope scope(this);
  task();
  return true;
}

bool MainQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    const auto now = std::chrono::steady_clock::now();
    // One last check, for a condition that came true during the final wait.
    if (now >= deadline) return done();
    // Wake up at least every 10 ms so that a condition set by another thread is seen.
    const auto slice = std::min<std::chrono::steady_clock::duration>(deadline - now,
                                                                     std::chrono::milliseconds(10));
    // The cast rounds down, so the extra millisecond keeps a remainder of 0.4 ms from becoming a
    // wait of 0, which would spin until the deadline.
    runOne(std::chrono::duration_cast<std::chrono::milliseconds>(slice) +
           std::chrono::milliseconds(1));
  }
  return true;
}

void MainQueue::drain(std::chrono::milliseconds quiet) {
  while (runOne(quiet)) {
  }
}

size_t MainQueue::pending() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

bool MainQueue::onMainQueue() { return mainQueueDepth > 0; }

bool MainQueue::isCurrent() const { return currentMainQueue == this; }

ThreadPool::ThreadPool(size_t threads) : threads_(threads == 0 ? 1 : threads) {}

ThreadPool::~ThreadPool() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Joined outside the lock, because the workers need the mutex to take the remaining tasks and
    // to see stopping_.
    workers = std::move(workers_);
  }
  ready_.notify_all();
  for (auto& worker : workers) worker.join();
}

void ThreadPool::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    // Threads start with the first task, so an unused pool costs none. The stopping_ test matters
    // because the destructor empties workers_, which would otherwise look like a pool not yet
    // started.
    if (workers_.empty() && !stopping_) {
      workers_.reserve(threads_);
      for (size_t i = 0; i < threads_; ++i) workers_.emplace_back([this] { work(); });
    }
  }
  ready_.notify_one();
}

bool ThreadPool::onPool() const { return currentPool == this; }

size_t ThreadPool::startedThreads() const {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

void ThreadPool::work() {
  currentPool = this;
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      // Queued work still runs at shutdown, so that every completion is called once.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

WaitingThreads::~WaitingThreads() {
  std::vector<Running> running;
  {
    std::lock_guard lock(mutex_);
    running = std::move(running_);
  }
  for (auto& each : running) each.thread.join();
}

void WaitingThreads::run(Task task) {
  std::vector<Running> ended;
  {
    std::lock_guard lock(mutex_);
    // Moves the threads still running to the front; the ended ones behind them are taken out for
    // joining, so finished threads do not pile up between calls.
    auto first = std::partition(running_.begin(), running_.end(),
                                [](const Running& each) { return !each.ended->load(); });
    ended.assign(std::make_move_iterator(first), std::make_move_iterator(running_.end()));
    running_.erase(first, running_.end());
    auto flag = std::make_shared<std::atomic<bool>>(false);
    running_.push_back(
        Running{std::thread([task = std::move(task), flag]() mutable {
                  task();
                  task = nullptr;  // what it held goes before the thread counts as ended
                  flag->store(true);
                }),
                flag});
  }
  // These have set their flag as their last step, so the joins hardly wait.
  for (auto& each : ended) each.thread.join();
}

size_t WaitingThreads::live() const {
  std::lock_guard lock(mutex_);
  return running_.size();
}

QueueExecutor::QueueExecutor(size_t backgroundThreads)
    : ownMain_(std::make_unique<MainQueue>()), main_(ownMain_.get()), pool_(backgroundThreads) {}

// The queue is borrowed here, not owned, and must outlive its use through this executor.
QueueExecutor::QueueExecutor(MainQueue& main, size_t backgroundThreads)
    : main_(&main), pool_(backgroundThreads) {}

}  // namespace hw::env
