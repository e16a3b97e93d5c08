/*
 * Passes the progress of one writer to waiting readers through a byte count and two end flags, all
 * guarded by one mutex, with a condition variable waking the readers on each change.
 */
#include "env/arriving_bytes.h"

#include <utility>

namespace hw::env {

ArrivingBytes::ArrivingBytes(const std::uint8_t* data, std::shared_ptr<const void> owner,
                             std::size_t announced)
    : data_(data), owner_(std::move(owner)), announced_(announced) {}

void ArrivingBytes::arrived(std::size_t total) {
  std::lock_guard lock(mutex_);
  // The count only grows: after arrived(500), a late arrived(400) changes nothing.
  if (finished_ || total <= size_ || total > announced_) return;
  size_ = total;
  changed_.notify_all();
}

void ArrivingBytes::finish(bool complete) {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  finished_ = true;
  complete_ = complete;
  changed_.notify_all();
}

ArrivingBytes::Arrived ArrivingBytes::stateLocked() const {
  return {std::span<const std::uint8_t>(data_, size_), finished_ && complete_,
          finished_ && !complete_};
}

ArrivingBytes::Arrived ArrivingBytes::waitBeyond(std::size_t have) const {
  std::unique_lock lock(mutex_);
  // Finishing also ends the wait, so a reader that already has every byte is not left blocked.
  changed_.wait(lock, [&] { return finished_ || size_ > have; });
  return stateLocked();
}

ArrivingBytes::Arrived ArrivingBytes::waitUntilFinished() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return finished_; });
  return stateLocked();
}

}  // namespace hw::env
