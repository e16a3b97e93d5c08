#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "env/executor.h"

namespace hw::env {

// Starts an operation and waits for its one answer while running the tasks of `queue`, on
// the thread that owns the queue (the operation may deliver there, or on any other thread).
// `start` is given the callback that delivers the answer; the first delivery counts. Nothing
// when no answer came within `timeout`, or when `cancelled` (checked while waiting) says to
// stop. A late answer, after the wait has given up, is dropped.
template <typename T>
std::optional<T> awaitOnMainQueue(MainQueue& queue, std::chrono::milliseconds timeout,
                                  const std::function<void(std::function<void(T)>)>& start,
                                  const std::function<bool()>& cancelled = {}) {
  // Shared with the callback, which may run after this function has returned.
  struct Mailbox {
    std::mutex mutex;
    std::optional<T> answer;
  };
  auto mailbox = std::make_shared<Mailbox>();
  MainQueue* wake = &queue;
  start([mailbox, wake](T value) {
    {
      std::lock_guard lock(mailbox->mutex);
      if (mailbox->answer) return;
      mailbox->answer = std::move(value);
    }
    wake->post([] {});  // the wait below notices at once
  });
  const auto arrived = [&] {
    std::lock_guard lock(mailbox->mutex);
    return mailbox->answer.has_value();
  };
  queue.runUntil([&] { return arrived() || (cancelled && cancelled()); }, timeout);
  std::lock_guard lock(mailbox->mutex);
  return std::move(mailbox->answer);
}

}  // namespace hw::env
