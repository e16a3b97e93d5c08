#pragma once

#include "env/time.h"

namespace hw::env {

// Source of "now". Tests substitute a fixed or stepping clock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
};

class SystemClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::system_clock::now(); }
};

}  // namespace hw::env
