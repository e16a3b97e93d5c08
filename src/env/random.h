#pragma once

#include <cstddef>
#include <cstdint>

namespace hw::env {

// The system's random sources. Tests substitute scripted draws.
class Random {
 public:
  virtual ~Random() = default;
  // A uniform value in [0, upperBound), as arc4random_uniform; 0 when upperBound is 0.
  virtual uint32_t uniform(uint32_t upperBound) = 0;
  // A uniform index in [0, count) from the standard generator; count must be positive.
  virtual size_t index(size_t count) = 0;
};

class SystemRandom final : public Random {
 public:
  uint32_t uniform(uint32_t upperBound) override;
  size_t index(size_t count) override;
};

}  // namespace hw::env
