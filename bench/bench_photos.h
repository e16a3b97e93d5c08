#pragma once

// The folder of generated benchmark photos. scripts/bench draws them once for all tools and
// points us at them through HEARTWELL_BENCH_PHOTOS; a benchmark run alone draws them into
// its build folder on first use. The target defines HW_BENCH_PHOTOS, HW_MAKE_PHOTOS_SCRIPT
// and HW_MAKE_HEIC.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

inline std::filesystem::path benchPhotoDir() {
  const char* given = std::getenv("HEARTWELL_BENCH_PHOTOS");
  const std::filesystem::path dir = given && *given ? given : HW_BENCH_PHOTOS;
  if (!std::filesystem::exists(dir / "done")) {
    const std::string command = std::string("/usr/bin/python3 ") + HW_MAKE_PHOTOS_SCRIPT + " '" +
                                dir.string() + "' bench " + HW_MAKE_HEIC;
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot draw bench photos");
  }
  return dir;
}
