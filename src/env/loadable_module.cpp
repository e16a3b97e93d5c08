/*
 * Finds a shared library on disk, loads it and looks up one entry symbol. openProgramModuleEntry
 * derives a single directory from the running program's path and leaves the search to
 * openModuleEntry, which reports failure as null plus a text.
 */
#include "env/loadable_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "env/bulk_memory.h"

namespace hw::env {

void* openModuleEntry(const std::vector<std::filesystem::path>& directories,
                      const std::string& fileName, const char* entry, std::string& error) {
  error.clear();
  for (const std::filesystem::path& directory : directories) {
    // An absolute path also keeps dlopen from searching the system's library directories.
    if (directory.empty() || !directory.is_absolute()) continue;
    const std::filesystem::path path = directory / fileName;
    std::error_code missing;
    if (!std::filesystem::is_regular_file(path, missing)) continue;
    // Local symbols: the module's own copies of anything stay its own. Never unloaded: its
    // code may still run from callbacks (a surface's destructor) after the last call.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module) {
      const char* why = ::dlerror();
      error = why ? why : "cannot open " + path.string();
      continue;
    }
    ::dlerror();
    if (void* symbol = ::dlsym(module, entry)) return symbol;
    // The search goes on, and a later directory may still succeed with this text left in `error`;
    // the returned pointer tells success.
    error = path.string() + " has no " + entry;
  }
  if (error.empty()) error = fileName + " not found";
  return nullptr;
}

void* openProgramModuleEntry(const std::string& fileName, const char* entry, std::string& error) {
  const std::filesystem::path tree(HEARTWELL_BUILD_TREE);
  const std::filesystem::path program = runningProgram();
  // Compares whole path components: with tree /w/build, /w/build/bin/app is inside, while
  // /w/build2/app stops at "build2". An unreadable program path leaves the list empty, so the
  // search reports "not found".
  const auto [end, rest] = std::mismatch(tree.begin(), tree.end(), program.begin(), program.end());
  std::vector<std::filesystem::path> directories;
  if (!tree.empty() && end == tree.end())
    directories.emplace_back(HEARTWELL_MODULE_BUILD_DIR);
  else if (!program.empty())
    directories.push_back(
        (program.parent_path() / HEARTWELL_MODULE_FROM_PROGRAM).lexically_normal());
  return openModuleEntry(directories, fileName, entry, error);
}

std::filesystem::path runningProgram() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink adds no terminating zero, so the string is built from the returned length.
  if (length <= 0) return {};
  return std::filesystem::path(std::string(path, static_cast<std::size_t>(length)));
}

ProgramBulkMemory programBulkMemory() {
  // Lambdas without captures convert to the plain function pointers the struct holds.
  return {[](std::size_t bytes) { return allocateBulk(bytes); },
          [](void* block, std::size_t bytes) { freeBulk(block, bytes); }};
}

}  // namespace hw::env
