/*
 * Draws evenly spread random numbers from the arc4random family.
 */
#include "env/random.h"

#include <stdlib.h>

#include <cstring>

namespace hw::env {

uint32_t SystemRandom::uniform(uint32_t upperBound) {
  return upperBound == 0 ? 0 : arc4random_uniform(upperBound);
}

size_t SystemRandom::index(size_t count) {
  if (count <= 1) return 0;
  if (count <= UINT32_MAX) return arc4random_uniform(static_cast<uint32_t>(count));
  // Rejection sampling over 64 bits for the (theoretical) larger counts.
  const uint64_t limit = UINT64_MAX - (UINT64_MAX % count);
  // The limit is a multiple of count, so the remainder favours no index. If the largest draw were
  // 10 and count 4, the limit would be 8 and 8 to 10 would be redrawn.
  uint64_t value = 0;
  do {
    arc4random_buf(&value, sizeof value);
  } while (value >= limit);
  return static_cast<size_t>(value % count);
}

}  // namespace hw::env
