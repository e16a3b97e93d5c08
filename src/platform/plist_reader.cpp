/*
 * Parses a binary or XML property list with libplist and copies the resulting tree into PlistValue
 * objects. parsePlist() checks the size, then runs the structural check for the format,
 * BinaryPlistShape for binary input and xmlDepthWithin() for the rest, before libplist sees the
 * bytes. convert() then walks libplist's tree recursively and copies texts and data out, so the
 * tree can be freed afterwards. Refused input gives nullopt without a reason.
 */
#include "platform/plist_reader.h"

#include <plist/plist.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace hw::platform {

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the epoch of property-list dates.
constexpr double kPlistEpoch = 978307200.0;

// ---------------------------------------------------------------------------------------
// Structural checks made before the bytes reach libplist, whose parsers recurse once per
// nesting level and copy binary objects each time they are referenced: without these, a
// deeply nested file overflows the stack and a small file of shared references expands
// into an unbounded tree.

bool xmlNameIs(std::string_view text, size_t at, std::string_view name) {
  if (text.compare(at, name.size(), name) != 0) return false;
  const size_t end = at + name.size();
  if (end >= text.size()) return false;
  // The name has to end here, or "dictionary" would pass for "dict".
  const char c = text[end];
  return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The deepest nesting of <array> and <dict> elements is within the limit.
bool xmlDepthWithin(std::string_view text, size_t maxDepth) {
  // Scans for tags without building anything. Comments, CDATA sections and processing instructions
  // are skipped whole, since an "<array>" inside them opens no element. The longer prefixes are
  // tested first because "<!" would match comments and CDATA as well.
  size_t depth = 0;
  size_t pos = 0;
  auto skipPast = [&](std::string_view terminator) {
    const size_t end = text.find(terminator, pos);
    // A missing terminator moves pos to the end of the text, which ends the scan.
    pos = end == std::string_view::npos ? text.size() : end + terminator.size();
  };
  while ((pos = text.find('<', pos)) != std::string_view::npos) {
    if (text.compare(pos, 4, "<!--") == 0) {
      skipPast("-->");
    } else if (text.compare(pos, 9, "<![CDATA[") == 0) {
      skipPast("]]>");
    } else if (text.compare(pos, 2, "<?") == 0) {
      skipPast("?>");
    } else if (text.compare(pos, 2, "<!") == 0) {
      skipPast(">");
    } else if (text.compare(pos, 2, "</") == 0) {
      // The depth test keeps a stray closing tag from wrapping the unsigned counter round to a
      // huge value.
      if ((xmlNameIs(text, pos + 2, "array") || xmlNameIs(text, pos + 2, "dict")) && depth > 0)
        --depth;
      skipPast(">");
    } else {
      const bool container = xmlNameIs(text, pos + 1, "array") || xmlNameIs(text, pos + 1, "dict");
      skipPast(">");
      // pos is now just past the ">", so a closing slash sits two characters back: after
      // "<array/>" at the start of the text pos is 8 and text[6] is the slash. Such an element
      // holds nothing and adds no depth.
      const bool selfClosing = pos >= 2 && text[pos - 2] == '/';
      if (container && !selfClosing && ++depth > maxDepth) return false;
    }
  }
  return true;
}

// Measures a binary list from its raw bytes. The walk keeps its own stack instead of recursing, so
// nesting in the input cannot exhaust the thread's stack. Each object's size is computed once and
// reused at later references, which keeps the work small even where the expanded tree would be
// huge.
class BinaryPlistShape {
 public:
  explicit BinaryPlistShape(std::string_view bytes) : bytes_(bytes) {}

  // The object graph is well formed, acyclic, no deeper than maxDepth and expands to at most
  // maxNodes values.
  bool within(size_t maxDepth, size_t maxNodes) {
    if (!readTrailer()) return false;
    // One open container: where its references start, how many there are, which comes next, and
    // the values counted so far, itself included.
    struct Frame {
      uint64_t object;
      uint64_t refsAt;
      uint64_t count;
      uint64_t next;
      uint64_t nodes;
    };
    enum : uint8_t { kUnseen, kOpen, kDone };
    state_.assign(objects_, kUnseen);
    nodes_.assign(objects_, 0);

    std::vector<Frame> stack;
    // Opens a container, or settles an object that needs no visit. Both return true, so the caller
    // compares the stack size to tell them apart. kOpen marks objects still on the stack; meeting
    // one again means that it contains itself.
    auto push = [&](uint64_t object) -> bool {
      if (object >= objects_) return false;
      if (state_[object] == kOpen) return false;  // a cycle
      if (state_[object] == kDone) return true;
      uint64_t refsAt = 0;
      uint64_t count = 0;
      if (!children(object, refsAt, count)) return false;
      // Scalars and empty containers count as one value and take no level of depth.
      if (count == 0) {
        state_[object] = kDone;
        nodes_[object] = 1;
        return true;
      }
      if (stack.size() >= maxDepth) return false;
      state_[object] = kOpen;
      stack.push_back({object, refsAt, count, 0, 1});
      return true;
    };
    if (!push(top_)) return false;
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.next == frame.count) {
        const uint64_t object = frame.object;
        const uint64_t nodes = frame.nodes;
        // The finished count is kept for later references. An array naming one scalar twice has 3
        // values, an array naming that array twice has 7, the next 15: the size doubles with each
        // level while the file grows by one small object.
        state_[object] = kDone;
        nodes_[object] = nodes;
        stack.pop_back();
        if (!stack.empty()) {
          Frame& parent = stack.back();
          parent.nodes += nodes;
          if (parent.nodes > maxNodes) return false;
        }
        continue;
      }
      const uint64_t child = readUint(frame.refsAt + frame.next * refSize_, refSize_);
      // Advanced before push(), which may grow the vector and leave `frame` dangling. For the same
      // reason the parent is fetched again below.
      ++frame.next;
      const size_t depthBefore = stack.size();
      if (!push(child)) return false;
      if (stack.size() == depthBefore) {
        // A leaf or an object already measured.
        Frame& parent = stack.back();
        parent.nodes += nodes_[child];
        // Checked after each addition, so an oversized list is refused early, before the sums can
        // grow far beyond the limit.
        if (parent.nodes > maxNodes) return false;
      }
    }
    // Covers a top object without children, which never went through the checks above.
    return nodes_[top_] <= maxNodes;
  }

 private:
  // Reads a big-endian number: the bytes 01 2C give 300. It checks no bounds, so callers must have
  // shown that the range lies within the bytes.
  uint64_t readUint(uint64_t at, unsigned size) const {
    uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i) value = (value << 8) | static_cast<uint8_t>(bytes_[at + i]);
    return value;
  }

  bool readTrailer() {
    if (bytes_.size() < 8 + 32 || bytes_.compare(0, 6, "bplist") != 0) return false;
    const uint64_t trailer = bytes_.size() - 32;
    offsetSize_ = static_cast<uint8_t>(bytes_[trailer + 6]);
    refSize_ = static_cast<uint8_t>(bytes_[trailer + 7]);
    objects_ = readUint(trailer + 8, 8);
    top_ = readUint(trailer + 16, 8);
    tableAt_ = readUint(trailer + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return false;
    if (objects_ == 0 || top_ >= objects_ || tableAt_ < 8 || tableAt_ > trailer) return false;
    // Dividing avoids the overflow that objects_ * offsetSize_ could have. It proves that each
    // table entry lies before the trailer and also bounds the two per-object vectors by the file's
    // size.
    if (objects_ > (trailer - tableAt_) / offsetSize_) return false;
    return true;
  }

  // Where a container's references start and how many there are (keys and values of a
  // dictionary both count); no references for scalars.
  bool children(uint64_t object, uint64_t& refsAt, uint64_t& count) const {
    const uint64_t at = readUint(tableAt_ + object * offsetSize_, offsetSize_);
    if (at < 8 || at >= tableAt_) return false;
    const uint8_t marker = static_cast<uint8_t>(bytes_[at]);
    const uint8_t type = marker >> 4;
    if (type != 0xA && type != 0xC && type != 0xD) {
      refsAt = count = 0;
      return true;
    }
    uint64_t n = marker & 0x0F;
    uint64_t pos = at + 1;
    // A low nibble of 15 means that an integer object with the real count follows. For AF 11 01 2C
    // the size is 1 << 1 = 2 bytes, the count 300, and the references start four bytes after the
    // marker.
    if (n == 0x0F) {
      if (pos >= tableAt_) return false;
      const uint8_t intMarker = static_cast<uint8_t>(bytes_[pos]);
      if ((intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3) return false;
      const unsigned size = 1u << (intMarker & 0x0F);
      if (pos + 1 + size > tableAt_) return false;
      n = readUint(pos + 1, size);
      pos += 1 + size;
    }
    if (type == 0xD) {
      // A huge count would wrap when doubled and could then pass the bounds check below.
      if (n > std::numeric_limits<uint64_t>::max() / 2) return false;
      n *= 2;
    }
    if (n > (tableAt_ - pos) / refSize_) return false;
    refsAt = pos;
    count = n;
    return true;
  }

  std::string_view bytes_;
  uint8_t offsetSize_ = 0;
  uint8_t refSize_ = 0;
  uint64_t objects_ = 0;
  uint64_t top_ = 0;
  uint64_t tableAt_ = 0;
  std::vector<uint8_t> state_;
  std::vector<uint64_t> nodes_;
};

// ---------------------------------------------------------------------------------------
// Conversion of libplist's tree into our immutable values.

struct PlistDeleter {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Copies one node and everything below it. `depthLeft` bounds the recursion: a container met at
// zero becomes a default PlistValue, as do node types without a case here.
PlistValue convert(plist_t node, size_t depthLeft) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return PlistValue::boolean(value != 0);
    }
    case PLIST_UINT: {
      // libplist keeps every integer as 64 bits; negative values come back in two's complement.
      uint64_t value = 0;
      plist_get_uint_val(node, &value);
      return PlistValue::integer(static_cast<int64_t>(value));
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return PlistValue::real(value);
    }
    case PLIST_STRING: {
      uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      // Built with the explicit length, so zero bytes inside the text survive. The pointer belongs
      // to the node, hence the copy.
      return PlistValue::string(text ? std::string(text, length) : std::string());
    }
    case PLIST_DATE: {
      int32_t sec = 0;
      int32_t usec = 0;
      plist_get_date_val(node, &sec, &usec);
      // libplist counts from 2001, the result from 1970: 1 second and 500000 microseconds give
      // 978307201.5.
      return PlistValue::date(kPlistEpoch + sec + usec / 1e6);
    }
    case PLIST_DATA: {
      uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(node, &length);
      return PlistValue::data(bytes ? std::string(bytes, length) : std::string());
    }
    case PLIST_UID: {
      uint64_t value = 0;
      plist_get_uid_val(node, &value);
      return PlistValue::uid(value);
    }
    case PLIST_ARRAY: {
      if (depthLeft == 0) return PlistValue();
      const uint32_t size = plist_array_get_size(node);
      PlistArray items;
      items.reserve(size);
      for (uint32_t i = 0; i < size; ++i)
        items.push_back(convert(plist_array_get_item(node, i), depthLeft - 1));
      return PlistValue::array(std::move(items));
    }
    case PLIST_DICT: {
      if (depthLeft == 0) return PlistValue();
      std::vector<PlistDictionary::Item> items;
      items.reserve(plist_dict_get_size(node));
      plist_dict_iter iter = nullptr;
      plist_dict_new_iter(node, &iter);
      for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, iter, &key, &value);
        // A null value marks the end of the dictionary. The key and the iterator are allocated for
        // the caller and must be freed, while the value still belongs to the tree.
        if (!value) {
          std::free(key);
          break;
        }
        items.emplace_back(key ? std::string(key) : std::string(), convert(value, depthLeft - 1));
        std::free(key);
      }
      std::free(iter);
      return PlistValue::dictionary(PlistDictionary(std::move(items)));
    }
    default:
      return PlistValue();
  }
}

}  // namespace

std::optional<PlistValue> parsePlist(std::string_view bytes, const PlistLimits& limits) {
  // libplist takes a 32-bit length; a larger size would be cut by the cast below and just part of
  // the input parsed.
  if (bytes.empty() || bytes.size() > limits.maxBytes ||
      bytes.size() > std::numeric_limits<uint32_t>::max())
    return std::nullopt;
  const auto length = static_cast<uint32_t>(bytes.size());
  if (plist_is_binary(bytes.data(), length)) {
    BinaryPlistShape shape(bytes);
    if (!shape.within(limits.maxDepth, limits.maxNodes)) return std::nullopt;
  } else if (!xmlDepthWithin(bytes, limits.maxDepth)) {
    return std::nullopt;
  }
  plist_t raw = nullptr;
  plist_from_memory(bytes.data(), length, &raw);
  if (!raw) return std::nullopt;
  // Owned from here on, so the tree is freed even if convert() throws.
  PlistPtr root(raw);
  return convert(root.get(), limits.maxDepth);
}

}  // namespace hw::platform
