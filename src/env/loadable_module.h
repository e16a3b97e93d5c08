#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace hw::platform {

// The first of `directories` holding `fileName` that opens as a loadable module, kept for the
// rest of the process (never closed: pointers into it may live anywhere). Returns the address
// of its symbol `entry`, or null with `error` set when no directory has a module that opens and
// exports it. Thread-safe (the dynamic loader serialises).
void* openModuleEntry(const std::vector<std::filesystem::path>& directories,
                      const std::string& fileName, const char* entry, std::string& error);

// The running program's own absolute path, resolved; empty when it cannot be read.
std::filesystem::path runningProgram();

}  // namespace hw::platform
