#pragma once

#include <mutex>

#include "env/paths.h"
#include "plist/defaults_store.h"

namespace hw::platform {

// The defaults of `paths.bundleIdentifier` as a property-list file,
// `paths.defaultsFile(bundleIdentifier)`. Reads accept binary and XML; writes keep the
// other keys, go out as XML and replace the file atomically (a temporary file in the same
// folder, flushed, then renamed), so a crash never leaves half a file. A file that cannot
// be parsed as a dictionary is not overwritten: the write fails instead of losing it.
class PlistDefaultsStore final : public DefaultsStore {
 public:
  explicit PlistDefaultsStore(const Paths& paths) : paths_(paths) {}

  bool boolForKey(const std::string& key) override;
  bool setBool(const std::string& key, bool value) override;

 private:
  const Paths& paths_;
  std::mutex mutex_;
};

}  // namespace hw::platform
