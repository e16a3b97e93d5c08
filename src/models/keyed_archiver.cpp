/*
 * Turns a record and everything it refers to into the bytes of a keyed archive. Records are
 * written by calling back their encodeWithCoder: key writes land in the innermost entry of
 * frames_, while the objects they refer to are appended to objects_ and named by index. When a
 * record returns, its collected keys become a dictionary in the slot reserved for it.
 * finishEncoding wraps the object table and the root reference in a property list, so
 * encodeRootObject has to run before it for the archive to have a root.
 */
#include "models/keyed_archiver.h"

#include <stdexcept>

#include "plist/binary_plist.h"

namespace hw::models {

using plist::PlistArray;
using plist::PlistDictionary;
using plist::PlistValue;

// The class table is held by reference and must outlive the archiver. Pushing the placeholder
// first is what lets encodeNull use UID 0; the first real object gets index 1.
KeyedArchiver::KeyedArchiver(const ClassTable& classes) : classes_(classes) {
  objects_.push_back(PlistValue::string("$null"));
}

KeyedArchiver::~KeyedArchiver() = default;

std::vector<uint8_t> KeyedArchiver::archivedData(const Record& root, const ClassTable& classes) {
  KeyedArchiver archiver(classes);
  archiver.encodeRootObject(root);
  return archiver.finishEncoding();
}

void KeyedArchiver::encodeRootObject(const Record& root) { root_ = addRecord(root); }

std::vector<uint8_t> KeyedArchiver::finishEncoding() {
  Keys top;
  // With no root encoded, "$top" is written as an empty dictionary.
  if (root_) top.emplace_back("root", PlistValue::uid(*root_));
  const PlistValue archive = PlistValue::dictionary(PlistDictionary({
      {"$version", PlistValue::integer(100000)},
      {"$archiver", PlistValue::string("NSKeyedArchiver")},
      {"$top", PlistValue::dictionary(PlistDictionary(std::move(top)))},
      {"$objects", PlistValue::array(std::move(objects_))},
  }));
  // A moved-from vector has unspecified contents, so it is emptied explicitly. The placeholder at
  // index 0 is not put back, hence an archiver serves for one archive.
  objects_.clear();
  const std::string bytes = plist::writeBinaryPlist(archive);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

uint64_t KeyedArchiver::addObject(PlistValue value) {
  objects_.push_back(std::move(value));
  return objects_.size() - 1;
}

// Returns the UID of the class dictionary for a name, adding it on first use. The cache looks at
// the name alone, so the chain given with the first call is the one stored.
uint64_t KeyedArchiver::classReference(const std::string& name,
                                       const std::vector<std::string>& chain) {
  if (const auto found = classUids_.find(name); found != classUids_.end()) return found->second;
  PlistArray classes;
  for (const auto& super : chain) classes.push_back(PlistValue::string(super));
  const uint64_t uid = addObject(PlistValue::dictionary(PlistDictionary({
      {"$classname", PlistValue::string(name)},
      {"$classes", PlistValue::array(std::move(classes))},
  })));
  classUids_.emplace(name, uid);
  return uid;
}

uint64_t KeyedArchiver::addRecord(const Record& record) {
  // The slot is taken before the record writes its keys, so a container gets a lower UID than its
  // contents. A root with a single string key gives root 1, string 2, class dictionary 3.
  const uint64_t uid = addObject(PlistValue());  // its dictionary once its keys are written
  frames_.emplace_back();
  // Nested records push and pop their own frames during this call, so afterwards the last frame is
  // this record's again.
  record.encodeWithCoder(*this);
  Keys keys = std::move(frames_.back());
  frames_.pop_back();
  const std::string& name = classes_.writeName(record.kind());
  keys.emplace_back("$class", PlistValue::uid(classReference(name, {name, "NSObject"})));
  // Indexed afresh because objects_ may have reallocated while the contents were added; a
  // reference taken earlier would dangle.
  objects_[uid] = PlistValue::dictionary(PlistDictionary(std::move(keys)));
  return uid;
}

void KeyedArchiver::setInCurrent(std::string_view key, PlistValue value) {
  if (frames_.empty()) throw std::logic_error("keyed archive write outside a record");
  // A key written twice keeps its first place and takes the later value.
  for (auto& [existing, stored] : frames_.back()) {
    if (existing == key) {
      stored = std::move(value);
      return;
    }
  }
  frames_.back().emplace_back(std::string(key), std::move(value));
}

void KeyedArchiver::encodeNull(std::string_view key) { setInCurrent(key, PlistValue::uid(0)); }

void KeyedArchiver::encodeObject(std::string_view key, std::string_view text) {
  // Texts are not shared: writing the same string twice adds two objects.
  const uint64_t uid = addObject(PlistValue::string(std::string(text)));
  setInCurrent(key, PlistValue::uid(uid));
}

void KeyedArchiver::encodeObject(std::string_view key, const std::optional<std::string>& text) {
  if (text) {
    encodeObject(key, std::string_view(*text));
  } else {
    encodeNull(key);
  }
}

void KeyedArchiver::encodeObject(std::string_view key, const Record& record) {
  // The nested record is finished, and its frame popped, before setInCurrent runs, so the
  // reference lands in the enclosing record.
  setInCurrent(key, PlistValue::uid(addRecord(record)));
}

void KeyedArchiver::encodeRecordArray(std::string_view key,
                                      const std::vector<const Record*>& records) {
  const uint64_t uid = addObject(PlistValue());  // its dictionary once its items are written
  PlistArray items;
  items.reserve(records.size());
  // Each element is encoded in full here. The pointers are dereferenced unchecked, so none may be
  // null.
  for (const Record* record : records) items.push_back(PlistValue::uid(addRecord(*record)));
  const uint64_t classUid = classReference("NSArray", {"NSArray", "NSObject"});
  objects_[uid] = PlistValue::dictionary(PlistDictionary({
      {"NS.objects", PlistValue::array(std::move(items))},
      {"$class", PlistValue::uid(classUid)},
  }));
  setInCurrent(key, PlistValue::uid(uid));
}

void KeyedArchiver::encodeIntegerNumber(std::string_view key, std::optional<int64_t> number) {
  if (!number) return encodeNull(key);
  setInCurrent(key, PlistValue::uid(addObject(PlistValue::integer(*number))));
}

void KeyedArchiver::encodeRealNumber(std::string_view key, std::optional<double> number) {
  if (!number) return encodeNull(key);
  setInCurrent(key, PlistValue::uid(addObject(PlistValue::real(*number))));
}

void KeyedArchiver::encodeBooleanNumber(std::string_view key, std::optional<bool> number) {
  if (!number) return encodeNull(key);
  setInCurrent(key, PlistValue::uid(addObject(PlistValue::boolean(*number))));
}

void KeyedArchiver::encodeInteger(std::string_view key, int64_t value) {
  setInCurrent(key, PlistValue::integer(value));
}

void KeyedArchiver::encodeBool(std::string_view key, bool value) {
  setInCurrent(key, PlistValue::boolean(value));
}

}  // namespace hw::models
