#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "env/files.h"
#include "env/paths.h"
#include "env/status.h"
#include "plist/plist_limits.h"
#include "plist/plist_value.h"

namespace hw::plist {

// Read-only access to named property-list suites (the app group's shared store).
class SuiteStore {
 public:
  virtual ~SuiteStore() = default;

  // The suite's root dictionary as the suite stands now. Never null: a suite that is
  // missing, empty, unreadable or whose root is not a dictionary reads as an empty one.
  // The result is immutable and may be kept and read from any thread.
  virtual std::shared_ptr<const PlistDictionary> suite(std::string_view name) const = 0;

  // The same root, or why the suite was refused and reads as empty: a file that cannot be
  // read, is not a regular file, is over the size limit, is no property list the reader
  // takes (damaged, cyclic, nested too deeply, expanding beyond the limits, XML it refuses)
  // or whose root is not a dictionary. A suite that is not there at all is an empty one,
  // not a refusal. The reason is one line that holds neither the file's path nor its
  // contents. For tools that say why; the widget reads suite().
  virtual env::Result<std::shared_ptr<const PlistDictionary>> readSuite(
      std::string_view name) const {
    return suite(name);
  }
};

// Suites as property-list files (binary or XML) at `Paths::suiteFile(name)`, read through
// `files`. A file is parsed once and its tree reused while the file stays the same (device,
// inode, size and modification time); a file replaced by renaming a new one over it is read
// afresh on the next call. Never writes. Safe to call from several threads.
class FileSuiteStore final : public SuiteStore {
 public:
  FileSuiteStore(env::Paths paths, env::Files& files, PlistLimits limits = {});

  std::shared_ptr<const PlistDictionary> suite(std::string_view name) const override;
  env::Result<std::shared_ptr<const PlistDictionary>> readSuite(
      std::string_view name) const override;

  // Reads the suites from another container from now on (the user chose another journal
  // folder); what was read from the one before is forgotten.
  void setGroupContainer(const std::filesystem::path& container);

  // How many times a file has been read and parsed; for tests and benchmarks.
  uint64_t parseCount() const { return parses_.load(); }

 private:
  struct Cached {
    env::FileInfo id;
    std::shared_ptr<const PlistDictionary> root;
    env::Status refused;  // why the file that was read gave no root
  };

  env::Result<std::shared_ptr<const PlistDictionary>> load(std::string_view name) const;
  env::Result<std::shared_ptr<const PlistDictionary>> load(const std::filesystem::path& file,
                                                           Cached& slot) const;
  env::Status unreadable(const std::filesystem::path& file, const env::Status& status) const;

  env::Paths paths_;  // its group container under `mutex_`
  env::Files& files_;
  PlistLimits limits_;
  mutable std::mutex mutex_;
  mutable std::map<std::string, Cached, std::less<>> cache_;
  mutable std::atomic<uint64_t> parses_{0};
};

}  // namespace hw::plist
