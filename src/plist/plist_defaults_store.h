#pragma once

#include <mutex>

#include "env/files.h"
#include "env/paths.h"
#include "plist/defaults_store.h"

namespace hw::plist {

// The defaults of `paths.bundleIdentifier` as a property-list file,
// `paths.defaultsFile(bundleIdentifier)`, read and written through `files`. Reads accept
// binary and XML; writes keep the other keys, go out as XML and replace the file atomically,
// so a crash never leaves half a file. A file that cannot be parsed as a dictionary is not
// overwritten: the write fails instead of losing it.
class PlistDefaultsStore final : public DefaultsStore {
 public:
  PlistDefaultsStore(const env::Paths& paths, env::Files& files) : paths_(paths), files_(files) {}

  bool boolForKey(const std::string& key) override;
  bool setBool(const std::string& key, bool value) override;

 private:
  const env::Paths& paths_;
  env::Files& files_;
  std::mutex mutex_;
};

}  // namespace hw::plist
