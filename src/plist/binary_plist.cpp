/*
 * Reads a "bplist00" property list straight from its bytes into PlistValue objects, without a
 * library. readBinaryPlist() makes one BinaryReader for each call: readTrailer() checks the sizes
 * and the offset table, then object() starts at the top object and recurses through container(),
 * leaving the other types to scalar(). Bounds are checked before bytes are read, and running
 * totals of values and text are held against the limits. The first problem found stops the reading
 * and becomes the error text.
 */
#include "plist/binary_plist.h"

#include <bit>
#include <cstdint>
#include <vector>

#include "plist/utf.h"

namespace hw::plist {

namespace {

constexpr size_t kHeaderSize = 8;
constexpr size_t kTrailerSize = 32;

// Good for one read(): the totals, the finished containers and the first problem are not reset. It
// refers to the caller's bytes and limits, which must outlive it.
class BinaryReader {
 public:
  BinaryReader(std::string_view bytes, const PlistLimits& limits)
      : bytes_(bytes), limits_(limits) {}

  env::Result<PlistValue> read() {
    if (bytes_.size() > limits_.maxBytes)
      return env::Status(env::StatusCode::invalidData, "property list is too large");
    if (!readTrailer()) return failure();
    state_.assign(objects_, kUnseen);
    slot_.resize(objects_);
    PlistValue root;
    // The top object is counted here because container() counts just what it holds.
    if (!countValues(1) || !object(top_, 0, root)) return failure();
    return root;
  }

 private:
  enum : uint8_t { kUnseen, kOpen, kDone };

  env::Status failure() const {
    return {env::StatusCode::invalidData,
            problem_ ? problem_ : "binary property list is malformed"};
  }
  bool fail(const char* problem) {
    // Keeps the first problem, the one nearest the cause. Returning false lets callers fail in one
    // statement.
    if (!problem_) problem_ = problem;
    return false;
  }

  // Big-endian and without bounds checks: callers use inside() first or rely on the checks in
  // readTrailer().
  uint64_t be(uint64_t at, unsigned size) const {
    uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i) value = (value << 8) | static_cast<uint8_t>(bytes_[at + i]);
    return value;
  }

  // Whether [at, at + size) lies inside the object area.
  bool inside(uint64_t at, uint64_t size) const {
    // Compares by subtraction, as at + size could wrap for a hostile size. If the area ends at
    // 100, inside(98, 4) fails because 4 > 2, while inside(100, 0) holds, so an empty object may
    // end the area.
    return at >= kHeaderSize && at <= objectsEnd_ && size <= objectsEnd_ - at;
  }

  bool readTrailer() {
    if (bytes_.size() < kHeaderSize + kTrailerSize)
      return fail("binary property list is truncated");
    if (bytes_.substr(0, kHeaderSize) != "bplist00")
      return fail("unsupported binary property list version");
    const uint64_t trailer = bytes_.size() - kTrailerSize;
    offsetSize_ = static_cast<uint8_t>(bytes_[trailer + 6]);
    refSize_ = static_cast<uint8_t>(bytes_[trailer + 7]);
    objects_ = be(trailer + 8, 8);
    top_ = be(trailer + 16, 8);
    tableAt_ = be(trailer + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
      return fail("binary property list has a bad trailer");
    // The table must leave room for at least one object byte after the header and fit before the
    // trailer. Dividing avoids an overflow in objects_ * offsetSize_.
    if (objects_ == 0 || top_ >= objects_ || tableAt_ < kHeaderSize + 1 || tableAt_ > trailer ||
        objects_ > (trailer - tableAt_) / offsetSize_)
      return fail("binary property list has a bad offset table");
    // Every object but the top one is reached from a value (a dictionary pair holds two):
    // a list with more objects than that holds ones no reader reaches. Refusing it also
    // bounds the bookkeeping below by the limits rather than by what the trailer claims.
    if ((objects_ - 1) / 2 > limits_.maxValues)
      return fail("property list expands beyond the size limit");
    objectsEnd_ = tableAt_;
    return true;
  }

  bool countValues(uint64_t n) {
    // values_ never exceeds the limit, so the subtraction cannot wrap, whereas values_ + n could.
    // countText() works the same way.
    if (n > limits_.maxValues - values_) return fail("property list expands beyond the size limit");
    values_ += n;
    return true;
  }

  bool countText(uint64_t n) {
    if (n > limits_.maxTextBytes - text_)
      return fail("property list expands beyond the size limit");
    text_ += n;
    return true;
  }

  // The length that follows a marker: its low nibble, or an integer object after it.
  bool length(uint8_t marker, uint64_t& pos, uint64_t& out) {
    out = marker & 0x0F;
    if (out != 0x0F) return true;
    if (!inside(pos, 1)) return fail("binary property list has a bad object");
    const uint8_t intMarker = static_cast<uint8_t>(bytes_[pos]);
    if ((intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3)
      return fail("binary property list has a bad object");
    const unsigned size = 1u << (intMarker & 0x0F);
    if (!inside(pos + 1, size)) return fail("binary property list has a bad object");
    out = be(pos + 1, size);
    pos += 1 + size;
    return true;
  }

  // Reads the object with this index. `depth` is the number of containers open above it. A
  // finished container is copied from containers_, and one that is still open must contain itself,
  // so following it would never end.
  bool object(uint64_t index, size_t depth, PlistValue& out) {
    if (index >= objects_) return fail("binary property list has a reference out of range");
    if (state_[index] == kDone) {
      out = containers_[slot_[index]];
      return true;
    }
    if (state_[index] == kOpen) return fail("binary property list has a reference cycle");
    const uint64_t at = be(tableAt_ + index * offsetSize_, offsetSize_);
    if (!inside(at, 1)) return fail("binary property list has a bad object");
    const uint8_t marker = static_cast<uint8_t>(bytes_[at]);
    const uint8_t type = marker >> 4;
    uint64_t pos = at + 1;
    uint64_t n = 0;
    // The types from 4 up carry a length, except 8, whose nibble encodes the size of a UID. Types
    // that do not exist are refused later by scalar() or container().
    if (type >= 0x4 && type != 0x8 && !length(marker, pos, n)) return false;
    // Scalars are not remembered: a text referenced twice is read twice and counted twice against
    // the text limit.
    if (type < 0xA) return scalar(marker, pos, n, out);
    // Containers are read once; a second reference shares the first one's value.
    state_[index] = kOpen;
    if (!container(type, pos, n, depth, out)) return false;
    // Marked finished only after the contents are complete, so a reference back from inside is
    // still seen as a cycle.
    state_[index] = kDone;
    slot_[index] = static_cast<uint32_t>(containers_.size());
    containers_.push_back(out);
    return true;
  }

  // Every object but arrays and dictionaries; `n` is the length of texts and data.
  bool scalar(uint8_t marker, uint64_t pos, uint64_t n, PlistValue& out) {
    switch (marker >> 4) {
      case 0x0:
        if (marker == 0x08 || marker == 0x09) {
          out = PlistValue::boolean(marker == 0x09);
          return true;
        }
        if (marker == 0x00 || marker == 0x0F) {  // null and fill
          out = PlistValue();
          return true;
        }
        break;
      case 0x1: {
        const unsigned sizeLog = marker & 0x0F;
        // The nibble is the base-2 logarithm of the size: 0x12 is followed by 1 << 2 = 4 bytes.
        if (sizeLog > 4 || !inside(pos, 1u << sizeLog)) break;
        // The cast gives the sign just for eight bytes: 0x10 FF is 255, while 0x13 with eight FF
        // bytes is -1.
        if (sizeLog < 4) {
          // One, two and four bytes are unsigned; eight bytes are signed.
          out = PlistValue::integer(static_cast<int64_t>(be(pos, 1u << sizeLog)));
        } else {
          // Sixteen bytes: an integer when the value fits 64 bits, signed or unsigned.
          const uint64_t high = be(pos, 8);
          const uint64_t low = be(pos + 8, 8);
          // A high half of zero leaves the low half as an unsigned value. All ones with the low
          // half's top bit set is a negative number that fits 64 bits. Anything else becomes a
          // default PlistValue rather than an error.
          if (high == 0)
            out = PlistValue::unsignedInteger(low);
          else if (high == ~uint64_t{0} && static_cast<int64_t>(low) < 0)
            out = PlistValue::integer(static_cast<int64_t>(low));
          else
            out = PlistValue();
        }
        return true;
      }
      case 0x2:
        if (marker == 0x22 && inside(pos, 4)) {
          out = PlistValue::real(std::bit_cast<float>(static_cast<uint32_t>(be(pos, 4))));
          return true;
        }
        if (marker == 0x23 && inside(pos, 8)) {
          out = PlistValue::real(std::bit_cast<double>(be(pos, 8)));
          return true;
        }
        break;
      case 0x3:
        if (marker != 0x33 || !inside(pos, 8)) break;
        out = PlistValue::dateSince2001(std::bit_cast<double>(be(pos, 8)));
        return true;
      case 0x4:
      case 0x5: {
        if (!inside(pos, n)) break;
        // Counted before the copy, so an oversized text costs no memory.
        if (!countText(n)) return false;
        std::string bytes(bytes_.data() + pos, n);
        out = (marker >> 4) == 0x4 ? PlistValue::data(std::move(bytes))
                                   : PlistValue::string(std::move(bytes));
        return true;
      }
      case 0x6: {
        // `n` counts 16-bit units. Testing it against the area first keeps n * 2 from wrapping to
        // a small number that would pass.
        if (n > objectsEnd_ || !inside(pos, n * 2)) break;
        std::string text = utf16BigEndianToUtf8(bytes_.substr(pos, n * 2));
        // The limit applies to the UTF-8 result, whose size is known only after the conversion.
        if (!countText(text.size())) return false;
        out = PlistValue::string(std::move(text));
        return true;
      }
      case 0x8: {
        // The nibble is one less than the size: 0x80 has one byte and 0x87 has eight.
        const unsigned size = (marker & 0x0F) + 1u;
        if (size > 8 || !inside(pos, size)) break;
        out = PlistValue::uid(be(pos, size));
        return true;
      }
      default:
        break;
    }
    return fail("binary property list has a bad object");
  }

  bool container(uint8_t type, uint64_t pos, uint64_t n, size_t depth, PlistValue& out) {
    if (type != 0xA && type != 0xD) return fail("binary property list has a bad object");
    // This also bounds the recursion. With a limit of 1 the top container may hold scalars but no
    // further container.
    if (depth >= limits_.maxDepth) return fail("property list is nested too deeply");
    const uint64_t refs = type == 0xD ? 2 * n : n;
    // 2 * n may have wrapped above, but such an `n` is far larger than the area and is refused
    // before `refs` is used.
    if (n > objectsEnd_ || !inside(pos, refs * refSize_))
      return fail("binary property list has a bad object");
    // A pair counts as one value. Counting before reserve() keeps the allocation within the
    // limits.
    if (!countValues(n)) return false;
    if (type == 0xD) {
      std::vector<PlistDictionary::Item> items;
      items.reserve(n);
      for (uint64_t i = 0; i < n; ++i) {
        PlistValue key;
        PlistValue value;
        // A dictionary stores its key references first, then its value references. With three
        // pairs and two-byte references, the second key is at pos + 2 and its value at pos + 8.
        if (!object(be(pos + i * refSize_, refSize_), depth + 1, key)) return false;
        if (!key.asString()) return fail("binary property list has a key that is not a string");
        if (!object(be(pos + (n + i) * refSize_, refSize_), depth + 1, value)) return false;
        items.emplace_back(*key.asString(), std::move(value));
      }
      out = PlistValue::dictionary(PlistDictionary(std::move(items)));
    } else {
      PlistArray items;
      items.reserve(n);
      for (uint64_t i = 0; i < n; ++i) {
        PlistValue item;
        if (!object(be(pos + i * refSize_, refSize_), depth + 1, item)) return false;
        items.push_back(std::move(item));
      }
      out = PlistValue::array(std::move(items));
    }
    return true;
  }

  std::string_view bytes_;
  const PlistLimits& limits_;
  const char* problem_ = nullptr;
  uint8_t offsetSize_ = 0;
  uint8_t refSize_ = 0;
  uint64_t objects_ = 0;
  uint64_t top_ = 0;
  uint64_t tableAt_ = 0;
  uint64_t objectsEnd_ = 0;
  uint64_t values_ = 0;
  uint64_t text_ = 0;
  std::vector<uint8_t> state_;
  // Meaningful just for objects in state kDone.
  std::vector<uint32_t> slot_;  // where a container already read is in containers_
  std::vector<PlistValue> containers_;
};

}  // namespace

env::Result<PlistValue> readBinaryPlist(std::string_view bytes, const PlistLimits& limits) {
  return BinaryReader(bytes, limits).read();
}

}  // namespace hw::plist
