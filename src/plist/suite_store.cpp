#include "plist/suite_store.h"

#include <string>

#include "plist/plist_reader.h"

namespace hw::plist {

namespace {

const std::shared_ptr<const PlistDictionary>& emptySuite() {
  static const auto empty = std::make_shared<const PlistDictionary>();
  return empty;
}

}  // namespace

FileSuiteStore::FileSuiteStore(env::Paths paths, env::Files& files, PlistLimits limits)
    : paths_(std::move(paths)), files_(files), limits_(limits) {}

std::shared_ptr<const PlistDictionary> FileSuiteStore::suite(std::string_view name) const {
  auto root = load(name);
  return root ? *std::move(root) : emptySuite();
}

env::Result<std::shared_ptr<const PlistDictionary>> FileSuiteStore::readSuite(
    std::string_view name) const {
  return load(name);
}

env::Result<std::shared_ptr<const PlistDictionary>> FileSuiteStore::load(
    std::string_view name) const {
  // A suite name is a reverse-DNS identifier; anything that could leave the preferences
  // folder is not a suite.
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
    return env::Status(env::StatusCode::invalidData, "not a suite name");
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

env::Result<std::shared_ptr<const PlistDictionary>> FileSuiteStore::load(
    const std::filesystem::path& file, Cached& slot) const {
  // The file is opened on every call: one that can no longer be read is an empty suite now,
  // even when it has not changed since it was parsed.
  auto data = files_.readFile(file, limits_.maxBytes, slot.root ? &slot.id : nullptr);
  if (!data) {
    // Missing, not a regular file, not readable or too large: tried again next time.
    slot = Cached{};
    if (data.status().code() == env::StatusCode::notFound) return emptySuite();
    return unreadable(file, data.status());
  }
  if (data->unchanged) {
    if (!slot.refused.ok()) return slot.refused;
    return slot.root;
  }
  // Kept under what was true of the file that was read.
  slot = Cached{data->info, emptySuite(), {}};
  parses_.fetch_add(data->bytes.empty() ? 0 : 1);
  auto value = parsePlist(data->bytes, limits_);
  if (!value)
    slot.refused = value.status();
  else if (auto root = value->sharedDictionary())
    slot.root = std::move(root);
  else
    slot.refused = env::Status(env::StatusCode::invalidData,
                               "the root of the property list is not a dictionary");
  if (!slot.refused.ok()) return slot.refused;
  return slot.root;
}

env::Status FileSuiteStore::unreadable(const std::filesystem::path& file,
                                       const env::Status& status) const {
  // The reason in words of its own: the status of a failed read names the file.
  if (status.code() == env::StatusCode::permissionDenied)
    return env::Status(status.code(), "the file cannot be read: permission denied");
  if (auto info = files_.stat(file)) {
    if (info->type != env::FileInfo::Type::regular)
      return env::Status(env::StatusCode::invalidData, "the file is not a regular file");
    if (info->size > limits_.maxBytes)
      return env::Status(
          env::StatusCode::invalidData,
          "the file is over the size limit of " + std::to_string(limits_.maxBytes) + " bytes");
  }
  return env::Status(status.code(), "the file cannot be read");
}

}  // namespace hw::plist
