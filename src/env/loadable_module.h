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

// A module's table as the program opened it: null, with the reason, when there is none.
template <typename Table>
struct OpenedModule {
  const Table* table = nullptr;
  std::string error;
};

// Opens the program's module `fileName` (openProgramModuleEntry) and checks its table, whose
// first fields are `int version` and `std::size_t size` and which has `useBulkMemory`: a
// table of another build (another version or size) is refused. An accepted module is handed
// the program's bulk memory before anything else.
template <typename Table>
OpenedModule<Table> openProgramModule(const std::string& fileName, const char* entry, int version) {
  OpenedModule<Table> opened;
  auto get =
      reinterpret_cast<const Table* (*)()>(openProgramModuleEntry(fileName, entry, opened.error));
  const Table* table = get ? get() : nullptr;
  if (table && (table->version != version || table->size != sizeof(Table))) {
    opened.error = fileName + " is of another build";
    table = nullptr;
  }
  if (table) table->useBulkMemory(programBulkMemory());
  opened.table = table;
  return opened;
}

}  // namespace hw::env
