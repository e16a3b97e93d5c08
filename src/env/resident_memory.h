#pragma once

#include <cstdint>
#include <optional>

namespace hw::env {

// The process's resident memory now, in KiB, as the kernel counts it (/proc/self/status): all
// of it, its own pages (anonymous) and the pages of files it maps (libraries, fonts). For
// reports and benchmarks. Empty where the kernel does not say.
struct ResidentMemory {
  std::int64_t totalKib = 0;
  std::int64_t anonymousKib = 0;
  std::int64_t fileKib = 0;
};
std::optional<ResidentMemory> residentMemory();

}  // namespace hw::env
