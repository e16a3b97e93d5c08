#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace hw::env {

// The first of `directories` holding `fileName` that opens as a loadable module, kept for the
// rest of the process (never closed: pointers into it may live anywhere). Returns the address
// of its symbol `entry`, or null with `error` set when no directory has a module that opens and
// exports it. Thread-safe (the dynamic loader serialises).
void* openModuleEntry(const std::vector<std::filesystem::path>& directories,
                      const std::string& fileName, const char* entry, std::string& error);

// The same in the program's own module directory: the build tree's when the program runs from
// the build tree (never an installed module of another version), else the one installed beside
// the program (bin/ to lib/.../heartwell, so that an installed tree can be moved whole).
void* openProgramModuleEntry(const std::string& fileName, const char* entry, std::string& error);

// The running program's own absolute path, resolved; empty when it cannot be read.
std::filesystem::path runningProgram();

// The program's bulk memory (env/bulk_memory.h), handed to a module it opens so that the
// module's large blocks are the program's. A module links module_bulk_memory.cpp, whose
// allocateBulk and freeBulk call these once useProgramBulkMemory gave them.
struct ProgramBulkMemory {
  void* (*allocate)(std::size_t);
  void (*release)(void*, std::size_t);
};
ProgramBulkMemory programBulkMemory();
void useProgramBulkMemory(const ProgramBulkMemory& memory);

}  // namespace hw::env
