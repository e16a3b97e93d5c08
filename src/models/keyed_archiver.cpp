#include "models/keyed_archiver.h"

#include <stdexcept>

namespace hw::models {

KeyedArchiver::KeyedArchiver(const ClassTable& classes) : classes_(classes) {
  objects_.emplace_back(plist_new_string("$null"));
}

KeyedArchiver::~KeyedArchiver() = default;

std::vector<uint8_t> KeyedArchiver::archivedData(const Record& root, const ClassTable& classes) {
  KeyedArchiver archiver(classes);
  archiver.encodeRootObject(root);
  return archiver.finishEncoding();
}

void KeyedArchiver::encodeRootObject(const Record& root) { root_ = addRecord(root); }

std::vector<uint8_t> KeyedArchiver::finishEncoding() {
  PlistPtr archive(plist_new_dict());
  plist_dict_set_item(archive.get(), "$version", plist_new_uint(100000));
  plist_dict_set_item(archive.get(), "$archiver", plist_new_string("NSKeyedArchiver"));
  plist_t top = plist_new_dict();
  if (root_) plist_dict_set_item(top, "root", plist_new_uid(*root_));
  plist_dict_set_item(archive.get(), "$top", top);
  plist_t objects = plist_new_array();
  for (auto& object : objects_) plist_array_append_item(objects, object.release());
  objects_.clear();
  plist_dict_set_item(archive.get(), "$objects", objects);

  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(archive.get(), &bytes, &length);
  if (bytes == nullptr) throw std::runtime_error("keyed archive could not be written");
  std::vector<uint8_t> data(bytes, bytes + length);
  plist_to_bin_free(bytes);
  return data;
}

uint64_t KeyedArchiver::addObject(plist_t node) {
  objects_.emplace_back(node);
  return objects_.size() - 1;
}

uint64_t KeyedArchiver::classReference(const std::string& name,
                                       const std::vector<std::string>& chain) {
  if (const auto found = classUids_.find(name); found != classUids_.end()) return found->second;
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "$classname", plist_new_string(name.c_str()));
  plist_t classes = plist_new_array();
  for (const auto& super : chain) plist_array_append_item(classes, plist_new_string(super.c_str()));
  plist_dict_set_item(dict, "$classes", classes);
  const uint64_t uid = addObject(dict);
  classUids_.emplace(name, uid);
  return uid;
}

uint64_t KeyedArchiver::addRecord(const Record& record) {
  plist_t dict = plist_new_dict();
  const uint64_t uid = addObject(dict);
  frames_.push_back(dict);
  record.encodeWithCoder(*this);
  frames_.pop_back();
  const std::string& name = classes_.writeName(record.kind());
  plist_dict_set_item(dict, "$class", plist_new_uid(classReference(name, {name, "NSObject"})));
  return uid;
}

void KeyedArchiver::setInCurrent(std::string_view key, plist_t node) {
  if (frames_.empty()) {
    plist_free(node);
    throw std::logic_error("keyed archive write outside a record");
  }
  plist_dict_set_item(frames_.back(), std::string(key).c_str(), node);
}

void KeyedArchiver::encodeNull(std::string_view key) { setInCurrent(key, plist_new_uid(0)); }

void KeyedArchiver::encodeObject(std::string_view key, std::string_view text) {
  const uint64_t uid = addObject(plist_new_string(std::string(text).c_str()));
  setInCurrent(key, plist_new_uid(uid));
}

void KeyedArchiver::encodeObject(std::string_view key, const std::optional<std::string>& text) {
  if (text) {
    encodeObject(key, std::string_view(*text));
  } else {
    encodeNull(key);
  }
}

void KeyedArchiver::encodeObject(std::string_view key, const Record& record) {
  setInCurrent(key, plist_new_uid(addRecord(record)));
}

void KeyedArchiver::encodeRecordArray(std::string_view key,
                                      const std::vector<const Record*>& records) {
  plist_t dict = plist_new_dict();
  const uint64_t uid = addObject(dict);
  plist_t items = plist_new_array();
  plist_dict_set_item(dict, "NS.objects", items);
  for (const Record* record : records)
    plist_array_append_item(items, plist_new_uid(addRecord(*record)));
  plist_dict_set_item(dict, "$class",
                      plist_new_uid(classReference("NSArray", {"NSArray", "NSObject"})));
  setInCurrent(key, plist_new_uid(uid));
}

void KeyedArchiver::encodeIntegerNumber(std::string_view key, std::optional<int64_t> number) {
  if (!number) return encodeNull(key);
  setInCurrent(key, plist_new_uid(addObject(plist_new_uint(static_cast<uint64_t>(*number)))));
}

void KeyedArchiver::encodeRealNumber(std::string_view key, std::optional<double> number) {
  if (!number) return encodeNull(key);
  setInCurrent(key, plist_new_uid(addObject(plist_new_real(*number))));
}

void KeyedArchiver::encodeBooleanNumber(std::string_view key, std::optional<bool> number) {
  if (!number) return encodeNull(key);
  setInCurrent(key, plist_new_uid(addObject(plist_new_bool(*number ? 1 : 0))));
}

void KeyedArchiver::encodeInteger(std::string_view key, int64_t value) {
  setInCurrent(key, plist_new_uint(static_cast<uint64_t>(value)));
}

void KeyedArchiver::encodeBool(std::string_view key, bool value) {
  setInCurrent(key, plist_new_bool(value ? 1 : 0));
}

}  // namespace hw::models
