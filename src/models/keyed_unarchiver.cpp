/*
 * Reads a keyed archive back into values, records and plain objects. open parses the bytes and
 * checks the structure that the constructor relies on; decodeRoot and decodeTopLevel then enter
 * decodeNode, which passes references to decodeReference and from there to decodeObject, recursing
 * through the object graph. An object of a known record class is handed to decodeRecord with its
 * dictionary on top of frames_, where decodeObjectForKey looks up keys. The work budget and the
 * truncated flag belong to the instance and carry over from one decode call to the next.
 */
#include "models/keyed_unarchiver.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "models/record_decoding.h"
#include "plist/plist_reader.h"

namespace hw::models {
namespace {

using plist::PlistArray;
using plist::PlistDictionary;
using plist::PlistValue;

// Added to the budget whatever the input size, so that small archives are not starved. A 100-byte
// input at 16 units per byte gets 1048576 + 1600 = 1050176 units.
constexpr uint64_t kFixedWorkAllowance = 1u << 20;

// Accepts null and non-dictionary nodes, giving null for both, so lookups can be chained without a
// test at each step.
const PlistValue* dictItem(const PlistValue* node, std::string_view key) {
  const PlistDictionary* dict = node != nullptr ? node->asDictionary() : nullptr;
  return dict != nullptr ? dict->find(key) : nullptr;
}

const PlistValue* dictItem(const PlistDictionary* dict, std::string_view key) {
  return dict != nullptr ? dict->find(key) : nullptr;
}

const PlistValue* arrayItem(const PlistArray* array, uint64_t index) {
  return array != nullptr && index < array->size() ? &(*array)[index] : nullptr;
}

std::optional<std::string> stringOf(const PlistValue* node) {
  if (node == nullptr || node->asString() == nullptr) return std::nullopt;
  return *node->asString();
}

// A reference: a UID, or in XML archives the dictionary {"CF$UID": n}.
std::optional<uint64_t> uidOf(const PlistValue* node) {
  if (node == nullptr) return std::nullopt;
  if (const auto uid = node->asUid()) return uid;
  const PlistDictionary* dict = node->asDictionary();
  if (dict == nullptr || dict->size() != 1) return std::nullopt;
  const PlistValue* value = dict->find("CF$UID");
  const auto number = value != nullptr ? value->asInteger() : std::nullopt;
  if (!number) return std::nullopt;
  // A negative number wraps to a huge index, -1 to 2^64 - 1, which the range checks on UIDs then
  // turn away.
  return static_cast<uint64_t>(*number);
}

// Index of "$N" keys of "$top", for ordering them numerically.
std::optional<uint64_t> dollarIndex(const std::string& key) {
  if (key.size() < 2 || key[0] != '$') return std::nullopt;
  uint64_t index = 0;
  // The digits must fill the rest of the key: "$12" gives 12, while "$1a", "$-1" and a number
  // beyond 64 bits give nothing and sort with the ordinary keys.
  const auto [end, error] = std::from_chars(key.data() + 1, key.data() + key.size(), index);
  if (error != std::errc() || end != key.data() + key.size()) return std::nullopt;
  return index;
}

struct ClassInfo {
  std::string name;
  std::vector<std::string> chain;  // "$classes": the class and its superclasses
};

bool isOneOf(const std::string& name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

KeyedUnarchiver::OpenResult KeyedUnarchiver::open(std::span<const uint8_t> bytes,
                                                  UnarchiverOptions options) {
  OpenResult result;
  auto parsed = plist::parsePlist(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), options.limits);
  if (!parsed) {
    result.failure = Failure::notAPropertyList;
    result.message = parsed.status().message();
    return result;
  }
  const PlistValue* root = &*parsed;
  const PlistValue* objects = dictItem(root, "$objects");
  const PlistValue* top = dictItem(root, "$top");
  const PlistValue* version = dictItem(root, "$version");
  // These tests are the precondition of the constructor, which dereferences both containers
  // without checking. "$version" may be absent, but if present it has to be an integer; its value
  // is not compared.
  if (objects == nullptr || objects->asArray() == nullptr || top == nullptr ||
      top->asDictionary() == nullptr || (version != nullptr && !version->asInteger())) {
    result.failure = Failure::notAKeyedArchive;
    result.message = "not a keyed archive (no \"$objects\" array and \"$top\" dictionary)";
    return result;
  }
  // The tree is moved into the archive here, so the node pointers found above must not be used
  // past this point.
  result.archive.reset(new KeyedUnarchiver(std::move(*parsed), options, bytes.size()));
  return result;
}

KeyedUnarchiver::KeyedUnarchiver(Value root, UnarchiverOptions options, std::size_t inputSize)
    : root_(std::move(root)), options_(options) {
  // Looked up in root_, not in the parameter, which has been moved from. Since the class cannot be
  // copied or moved, these pointers hold for its whole life.
  objects_ = dictItem(&root_, "$objects")->asArray();
  top_ = dictItem(&root_, "$top")->asDictionary();
  objectCount_ = objects_->size();
  inProgress_.assign(objectCount_, false);
  // Widening the factor first makes the product 64-bit instead of wrapping at 32 bits.
  budget_ = kFixedWorkAllowance + uint64_t{options_.workPerInputByte} * inputSize;
}

KeyedUnarchiver::~KeyedUnarchiver() = default;

// Takes units from the budget, or fails and empties it. With 5 units left a charge of 8 fails, and
// so does a later charge of 3, so decoding does not resume with smaller items after a cut.
bool KeyedUnarchiver::charge(uint64_t units) {
  if (units > budget_) {
    budget_ = 0;
    truncated_ = true;
    return false;
  }
  budget_ -= units;
  return true;
}

bool KeyedUnarchiver::hasRoot() const { return dictItem(top_, "root") != nullptr; }

ArchiveValue KeyedUnarchiver::decodeRoot() { return decodeNode(dictItem(top_, "root")); }

// Follows the references by hand instead of decoding, so it spends no budget and leaves the
// decoding state alone.
std::optional<std::string> KeyedUnarchiver::rootClassName() const {
  const auto uid = uidOf(dictItem(top_, "root"));
  if (!uid || *uid == 0 || *uid >= objectCount_) return std::nullopt;
  const auto classUid = uidOf(dictItem(arrayItem(objects_, *uid), "$class"));
  if (!classUid || *classUid >= objectCount_) return std::nullopt;
  return stringOf(dictItem(arrayItem(objects_, *classUid), "$classname"));
}

std::vector<std::pair<std::string, ArchiveValue>> KeyedUnarchiver::decodeTopLevel() {
  std::vector<std::pair<std::string, const PlistValue*>> entries;
  for (const auto& [key, value] : top_->items()) entries.emplace_back(key, &value);
  // Indexed keys come before the others and compare as numbers; the rest compare equal and keep
  // their places through the stable sort. "b", "$10", "$2", "a" becomes "$2", "$10", "b", "a".
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const auto ia = dollarIndex(a.first);
    const auto ib = dollarIndex(b.first);
    if (ia && ib) return *ia < *ib;
    return ia.has_value() && !ib.has_value();
  });
  std::vector<std::pair<std::string, ArchiveValue>> decoded;
  decoded.reserve(entries.size());
  // Decoding follows the sorted order, so when the budget runs out it is the later entries that
  // read as null.
  for (auto& [key, node] : entries) decoded.emplace_back(std::move(key), decodeNode(node));
  return decoded;
}

ArchiveValue KeyedUnarchiver::decodeObjectForKey(std::string_view key) {
  if (frames_.empty()) return {};
  // Looks only in the innermost object. A record being decoded inside another cannot see the keys
  // of the outer one.
  return decodeNode(dictItem(frames_.back(), key));
}

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const {
  return !frames_.empty() && dictItem(frames_.back(), key) != nullptr;
}

int64_t KeyedUnarchiver::currentTimeDefault() const {
  using namespace std::chrono;
  return duration_cast<seconds>(options_.clock->now().time_since_epoch()).count();
}

env::Console& KeyedUnarchiver::console() const { return *options_.console; }

// A value as stored in a dictionary of the archive: a UID refers to an object of
// "$objects"; scalars may also be stored in place (the integer and boolean writes do so).
ArchiveValue KeyedUnarchiver::decodeNode(const PlistValue* node) {
  // Each visited node costs one unit, on top of the bytes charged below for strings and data.
  if (node == nullptr || !charge(1)) return {};
  // References are tested before the kind, because the XML form is itself a dictionary and would
  // otherwise end in the default case as null.
  if (const auto uid = uidOf(node)) return decodeReference(*uid);
  switch (node->kind()) {
    case PlistValue::Kind::boolean:
      return *node->asBoolean();
    case PlistValue::Kind::integer:
      return *node->asInteger();
    case PlistValue::Kind::bigInteger:
      return ArchiveBigInteger{*node->asBigInteger()};
    case PlistValue::Kind::real:
      return *node->asReal();
    case PlistValue::Kind::string: {
      const std::string& text = *node->asString();
      // Charged before the copy, so an oversized text is refused without being duplicated. This
      // matters because many references can lead to the same string.
      if (!charge(text.size())) return {};
      return text;
    }
    case PlistValue::Kind::data: {
      const std::string& bytes = *node->asData();
      if (!charge(bytes.size())) return {};
      return ArchiveData(bytes.begin(), bytes.end());
    }
    case PlistValue::Kind::date:
      return ArchiveDate{*node->asDateSince2001()};
    default:
      // Arrays and dictionaries appear only inside objects, never as values of keys.
      return {};
  }
}

ArchiveValue KeyedUnarchiver::decodeReference(uint64_t uid) {
  if (uid == 0 || uid >= objectCount_) return {};
  // Set only while the object is on the current decoding path, so this catches an object that
  // contains itself and not one that two siblings share.
  if (inProgress_[uid]) return ArchiveCycle{uid};
  const PlistValue* node = arrayItem(objects_, uid);
  // An object is a scalar stored in place or a dictionary; a reference to a reference is
  // not an object.
  if (uidOf(node)) return {};
  const PlistDictionary* dict = node->asDictionary();
  // Anything but a dictionary takes no depth and no in-progress mark: it is not a reference, so
  // decodeNode returns without recursing. An array placed directly in the table reads as null.
  if (dict == nullptr) return decodeNode(node);
  // With a limit of 100, the object that would be the 101st level reads as null and the whole
  // decode is marked truncated.
  if (depth_ >= options_.maxObjectDepth) {
    truncated_ = true;
    return {};
  }
  inProgress_[uid] = true;
  ++depth_;
  ArchiveValue value = decodeObject(*dict);
  --depth_;
  // Clearing the mark allows another reference to decode the same object again. Results are not
  // cached, so each repeat is paid for from the budget.
  inProgress_[uid] = false;
  return value;
}

// Picks a decoder by class, in order of preference: a record class of the table, a built-in
// Foundation class, then a plain ArchiveObject. A class reference that cannot be resolved leaves
// info empty and goes straight to the plain form.
ArchiveValue KeyedUnarchiver::decodeObject(const PlistDictionary& dict) {
  std::optional<ClassInfo> info;
  if (const auto classUid = uidOf(dict.find("$class")); classUid && *classUid < objectCount_) {
    const PlistValue* classDict = arrayItem(objects_, *classUid);
    if (auto name = stringOf(dictItem(classDict, "$classname"))) {
      info.emplace();
      info->name = std::move(*name);
      const PlistValue* classes = dictItem(classDict, "$classes");
      if (const PlistArray* chain = classes != nullptr ? classes->asArray() : nullptr) {
        // Each chain entry costs a unit, as the chain is read again for every object of the class.
        for (size_t i = 0; i < chain->size() && charge(1); ++i) {
          if (auto super = stringOf(&(*chain)[i])) info->chain.push_back(std::move(*super));
        }
      }
    }
  }

  if (info && options_.classes != nullptr) {
    if (auto kind = options_.classes->kindFor(info->name)) return decodeRecordObject(dict, *kind);
    // The object's own name is tried first, then the chain in stored order, and the first known
    // name wins. An unknown subclass whose chain is {"Sub", "Base"} is thus decoded as the record
    // kind of "Base".
    for (const auto& super : info->chain) {
      if (auto kind = options_.classes->kindFor(super)) return decodeRecordObject(dict, *kind);
    }
  }

  if (info) {
    const std::string& name = info->name;
    // From here on only the recorded name counts, not the chain: an unknown subclass of a
    // Foundation class becomes a plain object.
    if (isOneOf(name, {"NSArray", "NSMutableArray", "NSSet", "NSMutableSet", "NSOrderedSet",
                       "NSMutableOrderedSet"})) {
      return decodeObjectList(dict, "NS.objects", "NS.object.");
    }
    if (isOneOf(name, {"NSDictionary", "NSMutableDictionary"})) {
      return decodeDictionaryObject(dict);
    }
    if (isOneOf(name, {"NSString", "NSMutableString"})) {
      ArchiveValue text = decodeNode(dict.find("NS.string"));
      if (text.get<std::string>() != nullptr) return text;
      // Keep the decoded value alive while its bytes are read.
      const ArchiveValue raw = decodeNode(dict.find("NS.bytes"));
      if (const auto* bytes = raw.get<ArchiveData>()) {
        // The bytes are taken over as they are, with no conversion or check of their encoding.
        return std::string(bytes->begin(), bytes->end());
      }
      return {};
    }
    if (isOneOf(name, {"NSData", "NSMutableData"})) {
      ArchiveValue data = decodeNode(dict.find("NS.data"));
      if (data.get<ArchiveData>() != nullptr) return data;
      return {};
    }
    if (name == "NSDate") {
      ArchiveValue time = decodeNode(dict.find("NS.time"));
      if (const auto* seconds = time.get<double>()) return ArchiveDate{*seconds};
      // A whole number of seconds may be stored as an integer, so both number types are accepted.
      if (const auto* seconds = time.get<int64_t>()) {
        return ArchiveDate{static_cast<double>(*seconds)};
      }
      return {};
    }
    if (name == "NSNull") return {};
  }

  ArchiveObject object;
  if (info) object.className = std::move(info->name);
  for (const auto& [key, value] : dict.items()) {
    if (key == "$class") continue;
    // Unlike lists, an object cut short keeps the fields read so far; truncated() tells the caller
    // that some may be missing.
    if (!charge(key.size())) break;
    object.fields.emplace_back(key, decodeNode(&value));
  }
  return object;
}

ArchiveValue KeyedUnarchiver::decodeRecordObject(const PlistDictionary& dict, RecordKind kind) {
  // decodeRecord reads keys back through decodeObjectForKey, so the dictionary has to be on top
  // while it runs. The pointer refers into root_ and stays valid throughout.
  frames_.push_back(&dict);
  std::shared_ptr<const Record> record = decodeRecord(kind, *this);
  frames_.pop_back();
  if (!record) return {};
  return record;
}

ArchiveValue KeyedUnarchiver::decodeObjectList(const PlistDictionary& dict, const char* arrayKey,
                                               const char* itemPrefix) {
  ArchiveArray items;
  const PlistValue* array = dict.find(arrayKey);
  if (const PlistArray* elements = array != nullptr ? array->asArray() : nullptr) {
    // The flag is not reset, so after a cut anywhere in the archive, lists decoded later also come
    // out null.
    for (size_t i = 0; i < elements->size() && !truncated_; ++i) {
      items.push_back(decodeNode(&(*elements)[i]));
    }
    if (truncated_) return {};  // a list cut short is no list
    return items;
  }
  // The older form: one key per element, "NS.object.0", "NS.object.1", …
  for (uint64_t i = 0; !truncated_; ++i) {
    const PlistValue* item = dict.find(itemPrefix + std::to_string(i));
    if (item == nullptr) break;
    items.push_back(decodeNode(item));
  }
  if (truncated_) return {};
  return items;
}

ArchiveValue KeyedUnarchiver::decodeDictionaryObject(const PlistDictionary& dict) {
  ArchiveDictionary entries;
  const PlistValue* keyNode = dict.find("NS.keys");
  const PlistValue* valueNode = dict.find("NS.objects");
  const PlistArray* keys = keyNode != nullptr ? keyNode->asArray() : nullptr;
  const PlistArray* values = valueNode != nullptr ? valueNode->asArray() : nullptr;
  if (keys != nullptr && values != nullptr) {
    // Keys and values are paired by position and a surplus on either side is dropped: 3 keys with
    // 2 values give 2 entries.
    const size_t count = std::min(keys->size(), values->size());
    for (size_t i = 0; i < count && !truncated_; ++i) {
      // Decoded in a statement of its own because the order in which call arguments are evaluated
      // is unspecified. This way the key spends budget before its value.
      ArchiveValue key = decodeNode(&(*keys)[i]);
      entries.emplace_back(std::move(key), decodeNode(&(*values)[i]));
    }
    if (truncated_) return {};
    return entries;
  }
  for (uint64_t i = 0; !truncated_; ++i) {
    const PlistValue* key = dict.find("NS.key." + std::to_string(i));
    const PlistValue* value = dict.find("NS.object." + std::to_string(i));
    // The first index lacking either half of the pair ends the dictionary.
    if (key == nullptr || value == nullptr) break;
    ArchiveValue decodedKey = decodeNode(key);
    entries.emplace_back(std::move(decodedKey), decodeNode(value));
  }
  if (truncated_) return {};
  return entries;
}

}  // namespace hw::models
