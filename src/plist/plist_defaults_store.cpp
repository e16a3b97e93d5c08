#include "plist/plist_defaults_store.h"

#include <cctype>
#include <memory>
#include <vector>

#include "plist/plist_reader.h"

namespace hw::plist {

namespace {

enum class Load { missing, parsed, unreadable };

// The file's dictionary; `missing` when there is no file, `unreadable` when there is one
// that is not a property-list dictionary (or cannot be read).
Load loadDictionary(env::Files& files, const std::filesystem::path& file,
                    std::shared_ptr<const PlistDictionary>& out) {
  const PlistLimits limits;
  auto data = files.readFile(file, limits.maxBytes);
  if (!data)
    return data.status().code() == env::StatusCode::notFound ? Load::missing : Load::unreadable;
  if (data->bytes.empty()) return Load::missing;
  const auto root = parsePlist(data->bytes, limits);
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

}  // namespace

bool PlistDefaultsStore::boolForKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  std::shared_ptr<const PlistDictionary> dict;
  if (loadDictionary(files_, paths_.defaultsFile(paths_.bundleIdentifier), dict) != Load::parsed)
    return false;
  const PlistValue* value = dict->find(key);
  return value != nullptr && truthy(*value);
}

bool PlistDefaultsStore::setBool(const std::string& key, bool value) {
  std::lock_guard lock(mutex_);
  const auto file = paths_.defaultsFile(paths_.bundleIdentifier);
  std::shared_ptr<const PlistDictionary> dict;
  if (loadDictionary(files_, file, dict) == Load::unreadable) return false;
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
  env::WriteOptions options;
  options.fileMode = 0600;
  options.createFolders = true;
  options.syncFolder = true;  // the new name itself must survive a crash
  return files_.writeAtomically(file, *xml, options).ok();
}

}  // namespace hw::plist
