/*
 * Builds a keyed archive as a libplist tree and serializes it to a binary property list. The
 * constructor hangs the top dictionary and the object array inside one root dictionary, so the
 * other two handles are borrowed and freeing the root releases everything. Objects are appended to
 * the array, and the index each one gets is the UID by which other nodes refer to it.
 */
#include "models/raw_archive.h"

#include <stdexcept>

namespace hw::test {

RawArchive::RawArchive() {
  archive_ = plist_new_dict();
  plist_dict_set_item(archive_, "$version", plist_new_uint(100000));
  plist_dict_set_item(archive_, "$archiver", plist_new_string("NSKeyedArchiver"));
  top_ = plist_new_dict();
  plist_dict_set_item(archive_, "$top", top_);
  objects_ = plist_new_array();
  plist_dict_set_item(archive_, "$objects", objects_);
  // Occupies index 0, so UID 0 is the null reference and the first added object gets UID 1.
  plist_array_append_item(objects_, plist_new_string("$null"));
}

RawArchive::~RawArchive() { plist_free(archive_); }

plist_t RawArchive::uid(uint64_t value) { return plist_new_uid(value); }
// Negative values are passed on as their two's complement bits: -8 becomes 18446744073709551608.
plist_t RawArchive::integer(int64_t value) { return plist_new_uint(static_cast<uint64_t>(value)); }
plist_t RawArchive::real(double value) { return plist_new_real(value); }
plist_t RawArchive::boolean(bool value) { return plist_new_bool(value ? 1 : 0); }
plist_t RawArchive::string(const std::string& value) { return plist_new_string(value.c_str()); }

plist_t RawArchive::fromXml(const std::string& element) {
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" +
                          element + "</plist>\n";
  plist_t node = nullptr;
  plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &node);
  // The node was preset to null, so a failed parse is noticed here rather than when the node is
  // used.
  if (node == nullptr) throw std::invalid_argument("not a property-list element: " + element);
  return node;
}

uint64_t RawArchive::add(plist_t node) {
  plist_array_append_item(objects_, node);
  return plist_array_get_size(objects_) - 1;
}

uint64_t RawArchive::addClass(const std::string& name, std::vector<std::string> classes) {
  if (classes.empty()) classes = {name, "NSObject"};
  plist_t dict = plist_new_dict();
  plist_t chain = plist_new_array();
  for (const auto& c : classes) plist_array_append_item(chain, plist_new_string(c.c_str()));
  plist_dict_set_item(dict, "$classes", chain);
  plist_dict_set_item(dict, "$classname", plist_new_string(name.c_str()));
  return add(dict);
}

uint64_t RawArchive::addObject(uint64_t classUid,
                               std::vector<std::pair<std::string, plist_t>> fields) {
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "$class", uid(classUid));
  for (auto& [key, node] : fields) plist_dict_set_item(dict, key.c_str(), node);
  return add(dict);
}

uint64_t RawArchive::addObject(const std::string& className,
                               std::vector<std::pair<std::string, plist_t>> fields) {
  uint64_t classUid = 0;
  for (const auto& [name, known] : classes_) {
    if (name == className) classUid = known;
  }
  // 0 can mark an unknown class because that index is taken by "$null" and no class dictionary can
  // have it.
  if (classUid == 0) {
    classUid = addClass(className);
    classes_.emplace_back(className, classUid);
  }
  return addObject(classUid, std::move(fields));
}

uint64_t RawArchive::addArray(const std::vector<uint64_t>& items, const std::string& className) {
  plist_t array = plist_new_array();
  for (uint64_t item : items) plist_array_append_item(array, uid(item));
  return addObject(className, {{"NS.objects", array}});
}

void RawArchive::setTop(const std::string& key, plist_t node) {
  plist_dict_set_item(top_, key.c_str(), node);
}

void RawArchive::setTopLevel(const std::string& key, plist_t node) {
  // Replacing either entry would free the node that `objects_` or `top_` still points to.
  if (key == "$objects" || key == "$top") throw std::logic_error("owned keys");
  plist_dict_set_item(archive_, key.c_str(), node);
}

std::vector<uint8_t> RawArchive::bytes() const {
  char* data = nullptr;
  uint32_t length = 0;
  plist_to_bin(archive_, &data, &length);
  // Copied before libplist's buffer is released, so the result owns its bytes.
  std::vector<uint8_t> out(data, data + length);
  plist_to_bin_free(data);
  return out;
}

}  // namespace hw::test
