#include "plist/suite_store.h"

#include <string>

#include "plist/plist_reader.h"

namespace hw::platform {

namespace {

const std::shared_ptr<const PlistDictionary>& emptySuite() {
  static const auto empty = std::make_shared<const PlistDictionary>();
  return empty;
}

}  // namespace

FileSuiteStore::FileSuiteStore(Paths paths, Files& files, PlistLimits limits)
    : paths_(std::move(paths)), files_(files), limits_(limits) {}

std::shared_ptr<const PlistDictionary> FileSuiteStore::suite(std::string_view name) const {
  // A suite name is a reverse-DNS identifier; anything that could leave the preferences
  // folder is not a suite.
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
    return emptySuite();
  std::lock_guard lock(mutex_);
  const std::filesystem::path file = paths_.suiteFile(std::string(name));
  auto it = cache_.find(name);
  if (it == cache_.end()) it = cache_.emplace(std::string(name), Cached{}).first;
  return load(file, it->second);
}

void FileSuiteStore::setGroupContainer(const std::filesystem::path& container) {
  std::lock_guard lock(mutex_);
  if (paths_.groupContainer == container) return;
  paths_.groupContainer = container;
  cache_.clear();
}

std::shared_ptr<const PlistDictionary> FileSuiteStore::load(const std::filesystem::path& file,
                                                            Cached& slot) const {
  // The file is opened on every call: one that can no longer be read is an empty suite now,
  // even when it has not changed since it was parsed.
  auto data = files_.readFile(file, limits_.maxBytes, slot.root ? &slot.id : nullptr);
  if (!data) {
    // Missing, not a regular file, not readable or too large: tried again next time.
    slot = Cached{};
    return emptySuite();
  }
  if (data->unchanged) return slot.root;
  // Kept under what was true of the file that was read.
  slot = Cached{data->info, emptySuite()};
  if (data->bytes.empty()) return slot.root;
  parses_.fetch_add(1);
  if (auto value = parsePlist(data->bytes, limits_)) {
    if (auto root = value->sharedDictionary()) slot.root = std::move(root);
  }
  return slot.root;
}

}  // namespace hw::platform
