/*
 * Flattens a value into a numbered list of objects, then writes that list in index order as a
 * binary property list. The numbering pass must finish first, because the object count decides how
 * wide each reference inside a container is. Offsets are noted while objects are written, and the
 * table made of them and a 32-byte trailer close the output. The list borrows pointers into the
 * value, which must stay alive and unchanged during the call, and a writer serves one value only.
 */
#include <bit>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "plist/binary_plist.h"
#include "plist/utf.h"

namespace hw::plist {

namespace {

// Bytes needed for an unsigned number: 1, 2, 4 or 8.
unsigned widthOf(uint64_t value) {
  if (value <= 0xFF) return 1;
  if (value <= 0xFFFF) return 2;
  if (value <= 0xFFFFFFFF) return 4;
  return 8;
}

// Takes a power of two, whose trailing zero bits are its exponent: width 4 gives 2, so a four-byte
// integer gets the marker 0x12.
unsigned log2Width(unsigned width) { return static_cast<unsigned>(std::countr_zero(width)); }

class BinaryWriter {
 public:
  std::string write(const PlistValue& root) {
    // The root goes in first and so gets index 0, which the trailer relies on.
    add(&root, nullptr);
    // Indices stop at size - 1, so the width of the count fits them all; 256 objects already take
    // two-byte references.
    refSize_ = widthOf(objects_.size());
    std::vector<uint64_t> offsets;
    offsets.reserve(objects_.size());
    out_ = "bplist00";
    for (const Object& object : objects_) {
      offsets.push_back(out_.size());
      writeObject(object);
    }
    const uint64_t tableAt = out_.size();
    // The table starts after the last object, so a width that holds its position holds every
    // offset. With the table at 300, even offset 8 takes two bytes.
    const unsigned offsetSize = widthOf(tableAt);
    for (uint64_t offset : offsets) putBigEndian(offset, offsetSize);
    out_.append(6, '\0');
    out_ += static_cast<char>(offsetSize);
    out_ += static_cast<char>(refSize_);
    putBigEndian(objects_.size(), 8);
    putBigEndian(0, 8);  // the root is object 0
    putBigEndian(tableAt, 8);
    return std::move(out_);
  }

 private:
  // An object to write: a value, or the text of a dictionary key; `refs` are the objects a
  // container refers to (a dictionary's keys, then its values).
  struct Object {
    const PlistValue* value = nullptr;
    const std::string* key = nullptr;
    std::vector<uint64_t> refs;
  };

  // The index of the object for a value (or key text), adding it the first time. Texts and
  // containers met again are the same object.
  uint64_t add(const PlistValue* value, const std::string* key) {
    // A key takes precedence, since `value` is null for keys. A key and a string value with the
    // same text end up as one object.
    const std::string* text = key != nullptr ? key : value->asString();
    if (text != nullptr) {
      const auto [it, added] = texts_.try_emplace(*text, objects_.size());
      if (!added) return it->second;
    }
    // Containers are matched by address, not by content: equal arrays built separately are written
    // separately.
    const void* container = nullptr;
    if (value != nullptr) {
      if (const PlistArray* array = value->asArray()) container = array;
      if (const PlistDictionary* dict = value->asDictionary()) container = dict;
    }
    if (container != nullptr) {
      const auto [it, added] = containers_.try_emplace(container, objects_.size());
      if (!added) return it->second;
    }
    const uint64_t index = objects_.size();
    // The slot is taken before the children are added, so the index just recorded in the maps
    // stays right and a parent comes before its newly added children.
    objects_.push_back({value, key, {}});
    if (value != nullptr && key == nullptr) {
      // Collected in a local because the nested add() calls grow `objects_`, which may move its
      // elements; the slot is looked up again by index afterwards.
      std::vector<uint64_t> refs;
      if (const PlistArray* array = value->asArray()) {
        refs.reserve(array->size());
        for (const PlistValue& item : *array) refs.push_back(add(&item, nullptr));
      } else if (const PlistDictionary* dict = value->asDictionary()) {
        refs.reserve(2 * dict->size());
        // Two passes keep the keys together ahead of the values: a root {a: 1, b: 2} gets the refs
        // 1, 2, 3, 4, for a, b, 1, 2.
        for (const auto& item : dict->items()) refs.push_back(add(nullptr, &item.first));
        for (const auto& item : dict->items()) refs.push_back(add(&item.second, nullptr));
      }
      objects_[index].refs = std::move(refs);
    }
    return index;
  }

  void putBigEndian(uint64_t value, unsigned width) {
    // The shift is signed so that the loop can end below zero. Width 2 shifts by 8, then 0.
    for (int shift = 8 * static_cast<int>(width - 1); shift >= 0; shift -= 8)
      out_ += static_cast<char>((value >> shift) & 0xFF);
  }

  // A marker with a length: in its low nibble when it fits, else an integer object after it.
  void putMarker(uint8_t type, uint64_t length) {
    // A nibble of 15 announces a separate length, so 14 is the longest that fits. Fifteen data
    // bytes start with 4F 10 0F.
    if (length < 15) {
      out_ += static_cast<char>((type << 4) | length);
      return;
    }
    out_ += static_cast<char>((type << 4) | 0x0F);
    const unsigned width = widthOf(length);
    out_ += static_cast<char>(0x10 | log2Width(width));
    putBigEndian(length, width);
  }

  void putText(const std::string& text) {
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
      putMarker(0x5, text.size());
      out_ += text;
    } else {
      const std::string units = utf8ToUtf16BigEndian(text);
      // The length counts 16-bit units, not bytes or characters: "é" is written as 61 00 E9, and a
      // surrogate pair counts as two.
      putMarker(0x6, units.size() / 2);
      out_ += units;
    }
  }

  void writeObject(const Object& object) {
    // Key objects have no value, so they must leave before the dereference below.
    if (object.key != nullptr) return putText(*object.key);
    const PlistValue& value = *object.value;
    switch (value.kind()) {
      case PlistValue::Kind::none:
        out_ += '\0';
        return;
      case PlistValue::Kind::boolean:
        out_ += static_cast<char>(*value.asBoolean() ? 0x09 : 0x08);
        return;
      case PlistValue::Kind::integer: {
        // One, two and four bytes read back unsigned, eight bytes signed.
        const int64_t number = *value.asInteger();
        // 200 becomes 10 C8, while -1 needs the full width to keep its sign: 13 and eight FF
        // bytes.
        const unsigned width = number < 0 ? 8 : widthOf(static_cast<uint64_t>(number));
        out_ += static_cast<char>(0x10 | log2Width(width));
        putBigEndian(static_cast<uint64_t>(number), width);
        return;
      }
      case PlistValue::Kind::bigInteger:
        // Above the signed range: sixteen bytes, the high eight zero.
        out_ += '\x14';
        putBigEndian(0, 8);
        putBigEndian(*value.asBigInteger(), 8);
        return;
      case PlistValue::Kind::real:
        out_ += '\x23';
        putBigEndian(std::bit_cast<uint64_t>(*value.asReal()), 8);
        return;
      case PlistValue::Kind::date:
        out_ += '\x33';
        putBigEndian(std::bit_cast<uint64_t>(*value.asDateSince2001()), 8);
        return;
      case PlistValue::Kind::data:
        putMarker(0x4, value.asData()->size());
        out_ += *value.asData();
        return;
      case PlistValue::Kind::string:
        return putText(*value.asString());
      case PlistValue::Kind::uid: {
        const uint64_t number = *value.asUid();
        const unsigned width = widthOf(number);
        // Here the low nibble is the width less one, not its exponent: four bytes give 0x83.
        out_ += static_cast<char>(0x80 | (width - 1));
        putBigEndian(number, width);
        return;
      }
      case PlistValue::Kind::array:
        putMarker(0xA, object.refs.size());
        break;
      case PlistValue::Kind::dictionary:
        // `refs` holds two entries per pair, but the marker counts pairs.
        putMarker(0xD, object.refs.size() / 2);
        break;
    }
    // Only containers get here; the other kinds have returned.
    for (uint64_t ref : object.refs) putBigEndian(ref, refSize_);
  }

  std::vector<Object> objects_;
  std::unordered_map<std::string, uint64_t> texts_;
  std::unordered_map<const void*, uint64_t> containers_;
  unsigned refSize_ = 1;
  std::string out_;
};

}  // namespace

std::string writeBinaryPlist(const PlistValue& root) { return BinaryWriter().write(root); }

}  // namespace hw::plist
