#include "plist/plist_defaults_store.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>

namespace hw::platform {

namespace {

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<void, PlistFree>;

enum class Load { missing, parsed, unreadable };

// The file's dictionary; `missing` when there is no file, `unreadable` when there is one
// that is not a property-list dictionary.
Load loadDictionary(const std::filesystem::path& file, Plist& out) {
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return error ? Load::unreadable : Load::missing;
  std::ifstream in(file, std::ios::binary);
  if (!in) return Load::unreadable;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Load::unreadable;
  if (bytes.empty()) return Load::missing;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  Plist owned(root);
  if (!root || plist_get_node_type(root) != PLIST_DICT) return Load::unreadable;
  out = std::move(owned);
  return Load::parsed;
}

bool truthy(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return value != 0;
    }
    case PLIST_UINT: {
      uint64_t value = 0;
      plist_get_uint_val(node, &value);
      return value != 0;
    }
    case PLIST_STRING: {
      char* text = nullptr;
      plist_get_string_val(node, &text);
      std::string value = text ? text : "";
      free(text);
      for (auto& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return value == "yes" || value == "true" || value == "1";
    }
    default:
      return false;
  }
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
  Plist dict;
  if (loadDictionary(paths_.defaultsFile(paths_.bundleIdentifier), dict) != Load::parsed)
    return false;
  plist_t node = plist_dict_get_item(dict.get(), key.c_str());
  return node != nullptr && truthy(node);
}

bool PlistDefaultsStore::setBool(const std::string& key, bool value) {
  std::lock_guard lock(mutex_);
  const auto file = paths_.defaultsFile(paths_.bundleIdentifier);
  Plist dict;
  switch (loadDictionary(file, dict)) {
    case Load::unreadable:
      return false;
    case Load::missing:
      dict.reset(plist_new_dict());
      break;
    case Load::parsed:
      break;
  }
  plist_dict_set_item(dict.get(), key.c_str(), plist_new_bool(value ? 1 : 0));
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(dict.get(), &xml, &length);
  if (!xml) return false;
  const std::string bytes(xml, length);
  plist_to_xml_free(xml);
  return writeAtomically(file, bytes);
}

}  // namespace hw::platform
