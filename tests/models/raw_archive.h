#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace hw::test {

// Assembles a keyed archive node by node with libplist, in the layout the platform's
// archiver writes, so that readers are tested on bytes that our writer did not produce.
// Node helpers return new nodes; `object` and `add` take ownership of what they are given.
class RawArchive {
 public:
  RawArchive();
  ~RawArchive();
  RawArchive(const RawArchive&) = delete;
  RawArchive& operator=(const RawArchive&) = delete;

  static plist_t uid(uint64_t value);
  static plist_t integer(int64_t value);
  static plist_t real(double value);
  static plist_t boolean(bool value);
  static plist_t string(const std::string& value);
  // A node as libplist reads it from one XML element, such as
  // "<date>2100-01-01T00:00:00Z</date>": values its value calls cannot make.
  static plist_t fromXml(const std::string& element);

  // Appends a node to "$objects" and gives its UID.
  uint64_t add(plist_t node);
  uint64_t addString(const std::string& value) { return add(string(value)); }
  // A class dictionary; `classes` defaults to {name, "NSObject"}.
  uint64_t addClass(const std::string& name, std::vector<std::string> classes = {});
  // An object of the class at `classUid` with the given keys.
  uint64_t addObject(uint64_t classUid, std::vector<std::pair<std::string, plist_t>> fields);
  // An object of a named class (its class dictionary added once per name).
  uint64_t addObject(const std::string& className,
                     std::vector<std::pair<std::string, plist_t>> fields);
  // An NSArray of references.
  uint64_t addArray(const std::vector<uint64_t>& items, const std::string& className = "NSArray");

  void setTop(const std::string& key, plist_t node);
  void setRoot(uint64_t uidValue) { setTop("root", uid(uidValue)); }

  // Sets a key of the archive's top-level dictionary directly (to break the layout).
  void setTopLevel(const std::string& key, plist_t node);

  std::vector<uint8_t> bytes() const;
  plist_t objects() const { return objects_; }

 private:
  plist_t archive_;
  plist_t objects_;
  plist_t top_;
  std::vector<std::pair<std::string, uint64_t>> classes_;
};

}  // namespace hw::test
