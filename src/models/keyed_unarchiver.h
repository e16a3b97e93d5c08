#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "env/clock.h"
#include "env/console.h"
#include "models/archive_value.h"
#include "models/class_table.h"
#include "plist/plist_limits.h"
#include "plist/plist_value.h"

namespace hw::models {

struct UnarchiverOptions {
  // What records reach for while they decode: the clock of the current-time default and
  // the console of their diagnostics. Both are required: the codec touches nothing else
  // outside the bytes it is given.
  UnarchiverOptions(const env::Clock& clock_, env::Console& console_)
      : clock(&clock_), console(&console_) {}

  const env::Clock* clock;  // never null
  env::Console* console;    // never null
  // Names of the record classes; null decodes every object as a plain ArchiveObject.
  const ClassTable* classes = &ClassTable::standard();
  // Limits of the property list that carries the archive.
  plist::PlistLimits limits;
  // Objects nested deeper than this (through references) read as null.
  uint32_t maxObjectDepth = 100;
  // Work allowed for decoding, in values visited plus bytes of strings and data copied,
  // as a multiple of the input size (plus a fixed allowance). Once spent, reads give null.
  uint32_t workPerInputByte = 16;
};

// Reads a keyed archive: a property list whose top level holds "$objects" (the objects,
// referenced by UID; 0 is nil) and "$top" (the root objects by key). Records rebuild
// themselves through `decodeObjectForKey`, which reads a key of the object being decoded.
//
// Hostile archives are read without crashing or running away: references out of range
// read as null, a reference back to an object still being decoded reads as an
// ArchiveCycle, nesting beyond the limit and work beyond the budget read as null.
class KeyedUnarchiver {
 public:
  enum class Failure { notAPropertyList, notAKeyedArchive };
  struct OpenResult {
    std::unique_ptr<KeyedUnarchiver> archive;  // null on failure
    Failure failure = Failure::notAPropertyList;
    std::string message;
  };

  static OpenResult open(std::span<const uint8_t> bytes, UnarchiverOptions options);

  KeyedUnarchiver(const KeyedUnarchiver&) = delete;
  KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;
  ~KeyedUnarchiver();

  // The decoded value of the "root" entry of "$top"; null when there is none.
  ArchiveValue decodeRoot();
  bool hasRoot() const;
  // The recorded class name of the root object, when the root is an object with one.
  std::optional<std::string> rootClassName() const;
  // Every entry of "$top" decoded. Keys "$0", "$1", … come first in numeric order, then
  // the others in stored order.
  std::vector<std::pair<std::string, ArchiveValue>> decodeTopLevel();

  // The object read: the decoded value under `key` in the object being decoded. Null when
  // no object is being decoded or the key is missing.
  ArchiveValue decodeObjectForKey(std::string_view key);
  bool containsValueForKey(std::string_view key) const;

  // Whole seconds since 1970-01-01 00:00:00 UTC now, truncated toward zero.
  int64_t currentTimeDefault() const;
  env::Console& console() const;

  // True once a read was cut short by the nesting limit or the work budget.
  bool truncated() const { return truncated_; }

 private:
  using Dictionary = plist::PlistDictionary;
  using Value = plist::PlistValue;

  KeyedUnarchiver(Value root, UnarchiverOptions options, std::size_t inputSize);

  ArchiveValue decodeNode(const Value* node);
  ArchiveValue decodeReference(uint64_t uid);
  ArchiveValue decodeObject(const Dictionary& dict);
  ArchiveValue decodeRecordObject(const Dictionary& dict, RecordKind kind);
  ArchiveValue decodeObjectList(const Dictionary& dict, const char* arrayKey,
                                const char* itemPrefix);
  ArchiveValue decodeDictionaryObject(const Dictionary& dict);
  bool charge(uint64_t units);

  Value root_;  // the property list; everything below points into it
  const plist::PlistArray* objects_ = nullptr;
  const Dictionary* top_ = nullptr;
  uint64_t objectCount_ = 0;
  UnarchiverOptions options_;
  std::vector<bool> inProgress_;
  std::vector<const Dictionary*> frames_;  // objects whose keys are being read, innermost last
  uint32_t depth_ = 0;
  uint64_t budget_ = 0;
  bool truncated_ = false;
};

}  // namespace hw::models
