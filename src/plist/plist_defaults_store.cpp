#include "plist/plist_defaults_store.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "plist/plist_reader.h"

namespace hw::platform {

namespace {

enum class Load { missing, parsed, unreadable };

// The file's dictionary; `missing` when there is no file, `unreadable` when there is one
// that is not a property-list dictionary.
Load loadDictionary(const std::filesystem::path& file,
                    std::shared_ptr<const PlistDictionary>& out) {
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return error ? Load::unreadable : Load::missing;
  std::ifstream in(file, std::ios::binary);
  if (!in) return Load::unreadable;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Load::unreadable;
  if (bytes.empty()) return Load::missing;
  const auto root = parsePlist(bytes);
  if (!root || !root->asDictionary()) return Load::unreadable;
  out = root->sharedDictionary();
  return Load::parsed;
}

// Booleans, non-zero integers, and the texts "yes", "true" and "1" in any case.
bool truthy(const PlistValue& value) {
  if (const auto flag = value.asBoolean()) return *flag;
  if (const auto number = value.asInteger()) return *number != 0;
  if (const std::string* text = value.asString()) {
    std::string lower = *text;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "yes" || lower == "true" || lower == "1";
  }
  return false;
}

// Writes `bytes` to `file` through a temporary sibling that is flushed and renamed.
bool writeAtomically(const std::filesystem::path& file, const std::string& bytes) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return false;
  // Built by appending: GCC 12 warns falsely (-Wrestrict) on chained operator+ at -O3.
  std::string name = ".";
  name += file.filename().string();
  name += ".XXXXXX";
  std::string temp = (file.parent_path() / name).string();
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = true;
  size_t written = 0;
  while (ok && written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      written += static_cast<size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), file.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable.
  const int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace

bool PlistDefaultsStore::boolForKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  std::shared_ptr<const PlistDictionary> dict;
  if (loadDictionary(paths_.defaultsFile(paths_.bundleIdentifier), dict) != Load::parsed)
    return false;
  const PlistValue* value = dict->find(key);
  return value != nullptr && truthy(*value);
}

bool PlistDefaultsStore::setBool(const std::string& key, bool value) {
  std::lock_guard lock(mutex_);
  const auto file = paths_.defaultsFile(paths_.bundleIdentifier);
  std::shared_ptr<const PlistDictionary> dict;
  if (loadDictionary(file, dict) == Load::unreadable) return false;
  // The other keys stay as they are; the key keeps its place when it is already there.
  std::vector<PlistDictionary::Item> items;
  if (dict) items = dict->items();
  bool replaced = false;
  for (auto& item : items) {
    if (item.first == key) {
      item.second = PlistValue::boolean(value);
      replaced = true;
    }
  }
  if (!replaced) items.emplace_back(key, PlistValue::boolean(value));
  const auto xml = writeXmlPlist(PlistValue::dictionary(PlistDictionary(std::move(items))));
  if (!xml) return false;
  return writeAtomically(file, *xml);
}

}  // namespace hw::platform
