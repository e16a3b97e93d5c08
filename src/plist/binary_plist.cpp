#include "plist/binary_plist.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace hw::platform {

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the epoch of property-list dates.
constexpr double kPlistEpoch = 978307200.0;

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

class BinaryReader {
 public:
  BinaryReader(std::string_view bytes, size_t maxDepth) : bytes_(bytes), maxDepth_(maxDepth) {}

  std::optional<PlistValue> read() {
    if (!readTrailer()) return std::nullopt;
    state_.assign(objects_, kUnseen);
    slot_.resize(objects_);
    PlistValue root;
    if (!object(top_, 0, root)) return std::nullopt;
    return root;
  }

 private:
  enum : uint8_t { kUnseen, kOpen, kDone };

  uint64_t be(uint64_t at, unsigned size) const {
    uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i) value = (value << 8) | static_cast<uint8_t>(bytes_[at + i]);
    return value;
  }

  // Whether [at, at + size) lies inside the object area.
  bool inside(uint64_t at, uint64_t size) const {
    return at >= 8 && at <= objectsEnd_ && size <= objectsEnd_ - at;
  }

  bool readTrailer() {
    if (bytes_.size() < 8 + 32 || bytes_.substr(0, 8) != "bplist00") return false;
    const uint64_t trailer = bytes_.size() - 32;
    offsetSize_ = static_cast<uint8_t>(bytes_[trailer + 6]);
    refSize_ = static_cast<uint8_t>(bytes_[trailer + 7]);
    objects_ = be(trailer + 8, 8);
    top_ = be(trailer + 16, 8);
    tableAt_ = be(trailer + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return false;
    if (objects_ == 0 || top_ >= objects_ || tableAt_ < 9 || tableAt_ > trailer) return false;
    if (objects_ > (trailer - tableAt_) / offsetSize_) return false;
    objectsEnd_ = tableAt_;
    return true;
  }

  // The length that follows a marker: its low nibble, or an integer object after it.
  bool length(uint8_t marker, uint64_t& pos, uint64_t& out) const {
    out = marker & 0x0F;
    if (out != 0x0F) return true;
    if (!inside(pos, 1)) return false;
    const uint8_t intMarker = static_cast<uint8_t>(bytes_[pos]);
    if ((intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3) return false;
    const unsigned size = 1u << (intMarker & 0x0F);
    if (!inside(pos + 1, size)) return false;
    out = be(pos + 1, size);
    pos += 1 + size;
    return true;
  }

  bool object(uint64_t index, size_t depth, PlistValue& out) {
    if (index >= objects_) return false;
    const uint64_t at = be(tableAt_ + index * offsetSize_, offsetSize_);
    if (!inside(at, 1)) return false;
    const uint8_t marker = static_cast<uint8_t>(bytes_[at]);
    const uint8_t type = marker >> 4;
    uint64_t pos = at + 1;
    switch (type) {
      case 0x0:
        if (marker == 0x08 || marker == 0x09) {
          out = PlistValue::boolean(marker == 0x09);
          return true;
        }
        if (marker == 0x00 || marker == 0x0F) {
          out = PlistValue();
          return true;
        }
        return false;
      case 0x1: {
        const unsigned n = marker & 0x0F;
        if (n > 4) return false;
        const unsigned size = 1u << n;
        if (!inside(pos, size)) return false;
        if (size < 8) {
          out = PlistValue::integer(static_cast<int64_t>(be(pos, size)));
        } else if (size == 8) {
          out = PlistValue::integer(static_cast<int64_t>(be(pos, 8)));
        } else {
          // 128 bits: kept only when the value fits 64 signed bits.
          const uint64_t high = be(pos, 8);
          const auto low = static_cast<int64_t>(be(pos + 8, 8));
          if ((high == 0 && low >= 0) || (high == ~uint64_t{0} && low < 0))
            out = PlistValue::integer(low);
          else
            out = PlistValue();
        }
        return true;
      }
      case 0x2: {
        if (marker == 0x22) {
          if (!inside(pos, 4)) return false;
          out = PlistValue::real(std::bit_cast<float>(static_cast<uint32_t>(be(pos, 4))));
          return true;
        }
        if (marker == 0x23) {
          if (!inside(pos, 8)) return false;
          out = PlistValue::real(std::bit_cast<double>(be(pos, 8)));
          return true;
        }
        return false;
      }
      case 0x3:
        if (marker != 0x33 || !inside(pos, 8)) return false;
        out = PlistValue::date(kPlistEpoch + std::bit_cast<double>(be(pos, 8)));
        return true;
      case 0x4:
      case 0x5: {
        uint64_t n = 0;
        if (!length(marker, pos, n) || !inside(pos, n)) return false;
        std::string bytes(bytes_.data() + pos, n);
        out =
            type == 0x4 ? PlistValue::data(std::move(bytes)) : PlistValue::string(std::move(bytes));
        return true;
      }
      case 0x6: {
        uint64_t units = 0;
        if (!length(marker, pos, units) || units > objectsEnd_ || !inside(pos, units * 2))
          return false;
        std::string text;
        text.reserve(units);
        for (uint64_t i = 0; i < units; ++i) {
          uint32_t cp = static_cast<uint32_t>(be(pos + 2 * i, 2));
          if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units) {
            const auto next = static_cast<uint32_t>(be(pos + 2 * (i + 1), 2));
            if (next >= 0xDC00 && next < 0xE000) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (next - 0xDC00);
              ++i;
            }
          }
          if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;  // a lone surrogate
          appendUtf8(text, cp);
        }
        out = PlistValue::string(std::move(text));
        return true;
      }
      case 0x8: {
        const unsigned size = (marker & 0x0F) + 1u;
        if (size > 8 || !inside(pos, size)) return false;
        out = PlistValue::uid(be(pos, size));
        return true;
      }
      case 0xA:
      case 0xC:
      case 0xD:
        return container(index, type, marker, pos, depth, out);
      default:
        return false;
    }
  }

  bool container(uint64_t index, uint8_t type, uint8_t marker, uint64_t pos, size_t depth,
                 PlistValue& out) {
    if (state_[index] == kDone) {
      out = containers_[slot_[index]];
      return true;
    }
    if (state_[index] == kOpen || depth >= maxDepth_) return false;  // a cycle, or too deep
    uint64_t n = 0;
    if (!length(marker, pos, n)) return false;
    const uint64_t refs = type == 0xD ? 2 * n : n;
    if (n > objectsEnd_ || !inside(pos, refs * refSize_)) return false;
    state_[index] = kOpen;
    if (type == 0xD) {
      std::vector<PlistDictionary::Item> items;
      items.reserve(n);
      for (uint64_t i = 0; i < n; ++i) {
        PlistValue key;
        PlistValue value;
        if (!object(be(pos + i * refSize_, refSize_), depth + 1, key) || !key.asString())
          return false;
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
    state_[index] = kDone;
    slot_[index] = static_cast<uint32_t>(containers_.size());
    containers_.push_back(out);
    return true;
  }

  std::string_view bytes_;
  size_t maxDepth_;
  uint8_t offsetSize_ = 0;
  uint8_t refSize_ = 0;
  uint64_t objects_ = 0;
  uint64_t top_ = 0;
  uint64_t tableAt_ = 0;
  uint64_t objectsEnd_ = 0;
  std::vector<uint8_t> state_;
  // Containers already read, so that a second reference shares the first one's value.
  std::vector<uint32_t> slot_;
  std::vector<PlistValue> containers_;
};

}  // namespace

std::optional<PlistValue> readBinaryPlist(std::string_view bytes, size_t maxDepth) {
  return BinaryReader(bytes, maxDepth).read();
}

}  // namespace hw::platform
