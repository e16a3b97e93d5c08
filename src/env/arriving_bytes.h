#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

namespace hw::env {

// Bytes that are still arriving (a download in progress), for a reader on another thread
// that uses each part as it comes. The writer fills a buffer that never moves, says how many
// bytes it holds, and in the end whether all came; the reader waits for more.
class ArrivingBytes {
 public:
  struct Arrived {
    std::span<const std::uint8_t> bytes;  // every byte so far, from the first
    bool complete = false;                // all bytes are in
    bool failed = false;                  // no more will come, and those there are not all
  };

  // `data` is the start of the buffer; `owner` keeps it alive as long as a reader may look.
  // `announced` is the size the writer was told to expect (at most the buffer's), which a
  // reader may use to bound what the bytes declare; more never arrive.
  ArrivingBytes(const std::uint8_t* data, std::shared_ptr<const void> owner,
                std::size_t announced);

  std::size_t announced() const { return announced_; }

  // The writer: `total` bytes (at most the announced size) are now in the buffer.
  void arrived(std::size_t total);
  // The writer, once: all bytes are in (`complete`), or no more will come.
  void finish(bool complete);

  // Waits until more than `have` bytes are in, or the bytes are finished.
  Arrived waitBeyond(std::size_t have) const;
  // Waits until the bytes are finished.
  Arrived waitUntilFinished() const;

 private:
  Arrived stateLocked() const;

  const std::uint8_t* data_;
  std::shared_ptr<const void> owner_;
  const std::size_t announced_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::size_t size_ = 0;
  bool finished_ = false;
  bool complete_ = false;
};

}  // namespace hw::env
