#include "models/keyed_unarchiver.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "models/record_decoding.h"

namespace hw::models {
namespace {

constexpr uint64_t kFixedWorkAllowance = 1u << 20;

plist_t dictItem(plist_t dict, const char* key) {
  if (dict == nullptr || plist_get_node_type(dict) != PLIST_DICT) return nullptr;
  return plist_dict_get_item(dict, key);
}

std::optional<std::string> stringOf(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  if (text == nullptr) return std::string();
  return std::string(text, strnlen(text, length));
}

// A reference: a UID, or in XML archives the dictionary {"CF$UID": n}.
std::optional<uint64_t> uidOf(plist_t node) {
  if (node == nullptr) return std::nullopt;
  uint64_t uid = 0;
  switch (plist_get_node_type(node)) {
    case PLIST_UID:
      plist_get_uid_val(node, &uid);
      return uid;
    case PLIST_DICT: {
      if (plist_dict_get_size(node) != 1) return std::nullopt;
      plist_t value = plist_dict_get_item(node, "CF$UID");
      if (value == nullptr || plist_get_node_type(value) != PLIST_UINT) return std::nullopt;
      plist_get_uint_val(value, &uid);
      return uid;
    }
    default:
      return std::nullopt;
  }
}

// Visits a dictionary's entries in stored order.
template <class Visit>
void forEachEntry(plist_t dict, Visit visit) {
  plist_dict_iter iter = nullptr;
  plist_dict_new_iter(dict, &iter);
  if (iter == nullptr) return;
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(dict, iter, &key, &value);
    if (key == nullptr) break;
    const bool more = visit(std::string(key), value);
    std::free(key);
    if (!more) break;
  }
  std::free(iter);
}

// Index of "$N" keys of "$top", for ordering them numerically.
std::optional<uint64_t> dollarIndex(const std::string& key) {
  if (key.size() < 2 || key[0] != '$') return std::nullopt;
  uint64_t index = 0;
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
  if (auto problem = checkPlistShape(bytes, options.limits)) {
    result.failure = Failure::notAPropertyList;
    result.message = *problem;
    return result;
  }
  plist_t parsed = nullptr;
  plist_from_memory(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<uint32_t>(bytes.size()), &parsed);
  PlistPtr root(parsed);
  if (!root) {
    result.failure = Failure::notAPropertyList;
    result.message = "not a property list";
    return result;
  }
  plist_t objects = dictItem(parsed, "$objects");
  plist_t top = dictItem(parsed, "$top");
  plist_t version = dictItem(parsed, "$version");
  if (plist_get_node_type(parsed) != PLIST_DICT || objects == nullptr ||
      plist_get_node_type(objects) != PLIST_ARRAY || top == nullptr ||
      plist_get_node_type(top) != PLIST_DICT ||
      (version != nullptr && plist_get_node_type(version) != PLIST_UINT)) {
    result.failure = Failure::notAKeyedArchive;
    result.message = "not a keyed archive (no \"$objects\" array and \"$top\" dictionary)";
    return result;
  }
  result.archive.reset(new KeyedUnarchiver(std::move(root), options, bytes.size()));
  return result;
}

KeyedUnarchiver::KeyedUnarchiver(PlistPtr root, UnarchiverOptions options, std::size_t inputSize)
    : root_(std::move(root)), options_(options) {
  objects_ = dictItem(root_.get(), "$objects");
  top_ = dictItem(root_.get(), "$top");
  objectCount_ = plist_array_get_size(objects_);
  inProgress_.assign(objectCount_, false);
  budget_ = kFixedWorkAllowance + uint64_t{options_.workPerInputByte} * inputSize;
}

KeyedUnarchiver::~KeyedUnarchiver() = default;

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

std::optional<std::string> KeyedUnarchiver::rootClassName() const {
  const auto uid = uidOf(dictItem(top_, "root"));
  if (!uid || *uid == 0 || *uid >= objectCount_) return std::nullopt;
  plist_t object = plist_array_get_item(objects_, static_cast<uint32_t>(*uid));
  const auto classUid = uidOf(dictItem(object, "$class"));
  if (!classUid || *classUid >= objectCount_) return std::nullopt;
  return stringOf(
      dictItem(plist_array_get_item(objects_, static_cast<uint32_t>(*classUid)), "$classname"));
}

std::vector<std::pair<std::string, ArchiveValue>> KeyedUnarchiver::decodeTopLevel() {
  std::vector<std::pair<std::string, plist_t>> entries;
  forEachEntry(top_, [&](std::string key, plist_t value) {
    entries.emplace_back(std::move(key), value);
    return true;
  });
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const auto ia = dollarIndex(a.first);
    const auto ib = dollarIndex(b.first);
    if (ia && ib) return *ia < *ib;
    return ia.has_value() && !ib.has_value();
  });
  std::vector<std::pair<std::string, ArchiveValue>> decoded;
  decoded.reserve(entries.size());
  for (auto& [key, node] : entries) decoded.emplace_back(std::move(key), decodeNode(node));
  return decoded;
}

ArchiveValue KeyedUnarchiver::decodeObjectForKey(std::string_view key) {
  if (frames_.empty()) return {};
  return decodeNode(dictItem(frames_.back(), std::string(key).c_str()));
}

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const {
  return !frames_.empty() && dictItem(frames_.back(), std::string(key).c_str()) != nullptr;
}

int64_t KeyedUnarchiver::currentTimeDefault() const {
  using namespace std::chrono;
  return duration_cast<seconds>(options_.clock->now().time_since_epoch()).count();
}

platform::Console& KeyedUnarchiver::console() const { return *options_.console; }

// A value as stored in a dictionary of the archive: a UID refers to an object of
// "$objects"; scalars may also be stored in place (the integer and boolean writes do so).
ArchiveValue KeyedUnarchiver::decodeNode(plist_t node) {
  if (node == nullptr || !charge(1)) return {};
  if (const auto uid = uidOf(node)) return decodeReference(*uid);
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return value != 0;
    }
    case PLIST_UINT: {
      uint64_t value = 0;
      plist_get_uint_val(node, &value);
      return static_cast<int64_t>(value);  // the format's integers are signed 64-bit
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return value;
    }
    case PLIST_STRING: {
      auto text = stringOf(node);
      if (!charge(text->size())) return {};
      return std::move(*text);
    }
    case PLIST_DATA: {
      uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(node, &length);
      if (!charge(length)) return {};
      const auto* begin = reinterpret_cast<const uint8_t*>(bytes);
      return ArchiveData(begin, begin + (bytes == nullptr ? 0 : length));
    }
    case PLIST_DATE: {
      int32_t seconds = 0;
      int32_t micros = 0;
      plist_get_date_val(node, &seconds, &micros);
      return ArchiveDate{seconds + micros / 1e6};
    }
    default:
      // Arrays and dictionaries appear only inside objects, never as values of keys.
      return {};
  }
}

ArchiveValue KeyedUnarchiver::decodeReference(uint64_t uid) {
  if (uid == 0 || uid >= objectCount_) return {};
  if (inProgress_[uid]) return ArchiveCycle{uid};
  plist_t node = plist_array_get_item(objects_, static_cast<uint32_t>(uid));
  // An object is a scalar stored in place or a dictionary; a reference to a reference is
  // not an object.
  if (uidOf(node)) return {};
  if (plist_get_node_type(node) != PLIST_DICT) return decodeNode(node);
  if (depth_ >= options_.maxObjectDepth) {
    truncated_ = true;
    return {};
  }
  inProgress_[uid] = true;
  ++depth_;
  ArchiveValue value = decodeObject(node);
  --depth_;
  inProgress_[uid] = false;
  return value;
}

ArchiveValue KeyedUnarchiver::decodeObject(plist_t dict) {
  std::optional<ClassInfo> info;
  if (const auto classUid = uidOf(dictItem(dict, "$class")); classUid && *classUid < objectCount_) {
    plist_t classDict = plist_array_get_item(objects_, static_cast<uint32_t>(*classUid));
    if (auto name = stringOf(dictItem(classDict, "$classname"))) {
      info.emplace();
      info->name = std::move(*name);
      plist_t classes = dictItem(classDict, "$classes");
      if (classes != nullptr && plist_get_node_type(classes) == PLIST_ARRAY) {
        const uint32_t count = plist_array_get_size(classes);
        for (uint32_t i = 0; i < count && charge(1); ++i) {
          if (auto super = stringOf(plist_array_get_item(classes, i))) {
            info->chain.push_back(std::move(*super));
          }
        }
      }
    }
  }

  if (info && options_.classes != nullptr) {
    if (auto kind = options_.classes->kindFor(info->name)) return decodeRecordObject(dict, *kind);
    for (const auto& super : info->chain) {
      if (auto kind = options_.classes->kindFor(super)) return decodeRecordObject(dict, *kind);
    }
  }

  if (info) {
    const std::string& name = info->name;
    if (isOneOf(name, {"NSArray", "NSMutableArray", "NSSet", "NSMutableSet", "NSOrderedSet",
                       "NSMutableOrderedSet"})) {
      return decodeObjectList(dict, "NS.objects", "NS.object.");
    }
    if (isOneOf(name, {"NSDictionary", "NSMutableDictionary"})) {
      return decodeDictionaryObject(dict);
    }
    if (isOneOf(name, {"NSString", "NSMutableString"})) {
      ArchiveValue text = decodeNode(dictItem(dict, "NS.string"));
      if (text.get<std::string>() != nullptr) return text;
      // Keep the decoded value alive while its bytes are read.
      const ArchiveValue raw = decodeNode(dictItem(dict, "NS.bytes"));
      if (const auto* bytes = raw.get<ArchiveData>()) {
        return std::string(bytes->begin(), bytes->end());
      }
      return {};
    }
    if (isOneOf(name, {"NSData", "NSMutableData"})) {
      ArchiveValue data = decodeNode(dictItem(dict, "NS.data"));
      if (data.get<ArchiveData>() != nullptr) return data;
      return {};
    }
    if (name == "NSDate") {
      ArchiveValue time = decodeNode(dictItem(dict, "NS.time"));
      if (const auto* seconds = time.get<double>()) return ArchiveDate{*seconds};
      if (const auto* seconds = time.get<int64_t>()) {
        return ArchiveDate{static_cast<double>(*seconds)};
      }
      return {};
    }
    if (name == "NSNull") return {};
  }

  ArchiveObject object;
  if (info) object.className = std::move(info->name);
  forEachEntry(dict, [&](std::string key, plist_t value) {
    if (key == "$class") return true;
    if (!charge(key.size())) return false;
    object.fields.emplace_back(std::move(key), decodeNode(value));
    return true;
  });
  return object;
}

ArchiveValue KeyedUnarchiver::decodeRecordObject(plist_t dict, RecordKind kind) {
  frames_.push_back(dict);
  std::shared_ptr<const Record> record = decodeRecord(kind, *this);
  frames_.pop_back();
  if (!record) return {};
  return record;
}

ArchiveValue KeyedUnarchiver::decodeObjectList(plist_t dict, const char* arrayKey,
                                               const char* itemPrefix) {
  ArchiveArray items;
  plist_t array = dictItem(dict, arrayKey);
  if (array != nullptr && plist_get_node_type(array) == PLIST_ARRAY) {
    const uint32_t count = plist_array_get_size(array);
    for (uint32_t i = 0; i < count && !truncated_; ++i) {
      items.push_back(decodeNode(plist_array_get_item(array, i)));
    }
    if (truncated_) return {};  // a list cut short is no list
    return items;
  }
  // The older form: one key per element, "NS.object.0", "NS.object.1", …
  for (uint32_t i = 0; !truncated_; ++i) {
    plist_t item = dictItem(dict, (itemPrefix + std::to_string(i)).c_str());
    if (item == nullptr) break;
    items.push_back(decodeNode(item));
  }
  if (truncated_) return {};
  return items;
}

ArchiveValue KeyedUnarchiver::decodeDictionaryObject(plist_t dict) {
  ArchiveDictionary entries;
  plist_t keys = dictItem(dict, "NS.keys");
  plist_t values = dictItem(dict, "NS.objects");
  if (keys != nullptr && values != nullptr && plist_get_node_type(keys) == PLIST_ARRAY &&
      plist_get_node_type(values) == PLIST_ARRAY) {
    const uint32_t count = std::min(plist_array_get_size(keys), plist_array_get_size(values));
    for (uint32_t i = 0; i < count && !truncated_; ++i) {
      ArchiveValue key = decodeNode(plist_array_get_item(keys, i));
      entries.emplace_back(std::move(key), decodeNode(plist_array_get_item(values, i)));
    }
    if (truncated_) return {};
    return entries;
  }
  for (uint32_t i = 0; !truncated_; ++i) {
    plist_t key = dictItem(dict, ("NS.key." + std::to_string(i)).c_str());
    plist_t value = dictItem(dict, ("NS.object." + std::to_string(i)).c_str());
    if (key == nullptr || value == nullptr) break;
    ArchiveValue decodedKey = decodeNode(key);
    entries.emplace_back(std::move(decodedKey), decodeNode(value));
  }
  if (truncated_) return {};
  return entries;
}

}  // namespace hw::models
