/*
 * Judges a property list from its raw bytes, without building a tree, and returns a message for
 * the first problem or nothing if it passes. checkPlistShape applies the size limit and then
 * chooses by prefix. Binary lists go to BinaryShape, which checks the trailer, the offset table
 * and each object, then walks the references to measure the fully expanded tree. Other input is
 * treated as XML text, scanned for NUL characters and for an upper bound on element nesting.
 */
#include "models/plist_shape.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

namespace hw::models {
namespace {

constexpr std::size_t kTrailerSize = 32;
constexpr std::size_t kHeaderSize = 8;

// Callers must pass a size of at most 8, as further bytes would shift the first ones out. The
// bytes 01 02 give 258.
uint64_t readBigEndian(const uint8_t* p, std::size_t size) {
  uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value = (value << 8) | p[i];
  return value;
}

// Sticks at the maximum instead of wrapping, so a total too large for 64 bits still compares as
// above the limits.
uint64_t saturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// One object of a binary list: where its references start, how many there are, and the
// bytes of string or data it holds.
struct BinaryObject {
  std::size_t refsAt = 0;
  // For a dictionary this counts keys and values together, so 3 pairs give 6.
  uint64_t refCount = 0;
  uint64_t payload = 0;
  bool dictionary = false;
  bool hasNul = false;  // a string holding a NUL character
};

// Checks one binary list. check must finish readObject for the whole table before walk starts,
// because walk reads references and sizes without further bounds tests. The bytes and limits are
// borrowed and must outlive the object.
class BinaryShape {
 public:
  BinaryShape(std::span<const uint8_t> bytes, const PlistLimits& limits)
      : bytes_(bytes), limits_(limits) {}

  std::optional<std::string> check() {
    // At least 40 bytes are needed, which also keeps the trailer reads below inside the input.
    if (bytes_.size() < kHeaderSize + kTrailerSize) return "binary property list is truncated";
    const uint8_t* trailer = bytes_.data() + bytes_.size() - kTrailerSize;
    offsetSize_ = trailer[6];
    refSize_ = trailer[7];
    const uint64_t count = readBigEndian(trailer + 8, 8);
    const uint64_t top = readBigEndian(trailer + 16, 8);
    const uint64_t tableAt = readBigEndian(trailer + 24, 8);
    objectsEnd_ = bytes_.size() - kTrailerSize;
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) {
      return "binary property list has a bad trailer";
    }
    // The table position is tested before it is subtracted, and the count is compared by division
    // so that no product can overflow. With the table at 50, the trailer at 56 and 2-byte offsets,
    // (56 - 50) / 2 allows 3 objects.
    if (count == 0 || top >= count || tableAt < kHeaderSize || tableAt > objectsEnd_ ||
        count > (objectsEnd_ - tableAt) / offsetSize_) {
      return "binary property list has a bad offset table";
    }
    // Lowered from the trailer to the start of the table: from here on no object may reach into
    // the table.
    objectsEnd_ = tableAt;
    // The allocation is bounded by the input, since each object has been shown to own at least one
    // byte of table.
    objects_.resize(count);
    // Objects that nothing refers to are checked too, so a malformed one fails the list even if
    // the top object does not reach it.
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t at = readBigEndian(bytes_.data() + tableAt + i * offsetSize_, offsetSize_);
      if (auto problem = readObject(at, objects_[i])) return problem;
    }
    return walk(top);
  }

 private:
  // Reads the length that follows a marker whose low nibble is 0xF.
  bool readLength(std::size_t& at, uint64_t& length) const {
    if (at >= objectsEnd_) return false;
    const uint8_t marker = bytes_[at];
    // The length must itself be an integer object of 1, 2, 4 or 8 bytes. The bytes 11 01 00 mean
    // two bytes holding 256, and the position moves on by 3.
    if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3) return false;
    const std::size_t size = std::size_t{1} << (marker & 0x0F);
    if (size > objectsEnd_ - at - 1) return false;
    length = readBigEndian(bytes_.data() + at + 1, size);
    at += 1 + size;
    return true;
  }

  // Checks that one object lies wholly before the offset table, and records what walk needs of it.
  // The references it holds are located but not followed here.
  std::optional<std::string> readObject(uint64_t offset, BinaryObject& object) const {
    static const std::string bad = "binary property list has a bad object";
    if (offset < kHeaderSize || offset >= objectsEnd_) return bad;
    std::size_t at = offset;
    const uint8_t marker = bytes_[at++];
    const uint8_t type = marker >> 4;
    const uint8_t info = marker & 0x0F;
    uint64_t length = info;
    // The subtraction cannot wrap: the offset is below objectsEnd_, so after the marker byte the
    // position is at most equal to it.
    auto fits = [&](uint64_t size) { return size <= objectsEnd_ - at; };
    switch (type) {
      case 0x0:  // null, booleans, fill
        return std::nullopt;
      case 0x1:  // integer
      case 0x2:  // real
        return info <= 4 && fits(uint64_t{1} << info) ? std::nullopt : std::optional(bad);
      case 0x3:  // date
        return fits(8) ? std::nullopt : std::optional(bad);
      case 0x8:  // UID
        return fits(info + 1u) ? std::nullopt : std::optional(bad);
      case 0x4:  // data
      case 0x5:  // ASCII string
      case 0x6:  // UTF-16 string
        if (info == 0x0F && !readLength(at, length)) return bad;
        if (type == 0x6) {
          // Ruled out first so that neither the doubling in the next test nor the tripling after
          // it can wrap.
          if (length > UINT64_MAX / 4) return bad;
          if (!fits(length * 2)) return bad;
          object.payload = length * 3;  // the longest its UTF-8 form can be
          // Compares whole two-byte units. A single zero byte is normal in UTF-16, as in 00 41 for
          // "A", and must not count as NUL.
          for (uint64_t i = 0; i < length && !object.hasNul; ++i) {
            object.hasNul = bytes_[at + 2 * i] == 0 && bytes_[at + 2 * i + 1] == 0;
          }
        } else {
          if (!fits(length)) return bad;
          object.payload = length;
          // Only strings are searched; zero bytes in data are ordinary content.
          object.hasNul =
              type == 0x5 && std::memchr(bytes_.data() + at, 0, static_cast<std::size_t>(length));
        }
        return std::nullopt;
      case 0xA:  // array
      case 0xC:  // set
      case 0xD:  // dictionary
        if (info == 0x0F && !readLength(at, length)) return bad;
        if (type == 0xD) {
          if (length > UINT64_MAX / 2) return bad;
          // A dictionary stores its key references first and then as many value references, which
          // is why walk treats the first half as keys.
          length *= 2;
          object.dictionary = true;
        }
        // Establishes that ref stays within the object for every index below refCount.
        if (length > (objectsEnd_ - at) / refSize_) return bad;
        object.refsAt = at;
        object.refCount = length;
        return std::nullopt;
      default:
        return bad;
    }
  }

  uint64_t ref(const BinaryObject& object, uint64_t index) const {
    return readBigEndian(bytes_.data() + object.refsAt + index * refSize_, refSize_);
  }

  // Depth-first walk from the top object with an explicit stack, so that neither a cycle
  // nor a deep chain recurses. Each object's expanded size is computed once.
  std::optional<std::string> walk(uint64_t top) {
    // Totals for an object as if written out in full, so something referenced twice counts twice.
    // The height is 0 for an object without children.
    struct Sum {
      uint64_t nodes = 0;
      uint64_t payload = 0;
      uint32_t height = 0;
    };
    // "open" means the object is on the stack, so meeting it again closes a cycle. "done" means
    // its sum is final and can be reused without walking it again.
    enum class Mark : uint8_t { unseen, open, done };
    std::vector<Mark> marks(objects_.size(), Mark::unseen);
    std::vector<Sum> sums(objects_.size());
    struct Frame {
      uint64_t object;
      uint64_t next;
    };
    std::vector<Frame> stack{{top, 0}};
    marks[top] = Mark::open;
    while (!stack.empty()) {
      // push_back below may move the frames and leave this reference dangling. The index is
      // therefore advanced before the push, and the loop continues without touching the frame
      // again.
      Frame& frame = stack.back();
      const BinaryObject& object = objects_[frame.object];
      if (frame.next < object.refCount) {
        const uint64_t child = ref(object, frame.next++);
        if (child >= objects_.size()) return "binary property list has a reference out of range";
        if (marks[child] == Mark::open) return "binary property list has a reference cycle";
        if (marks[child] == Mark::unseen) {
          // The top object occupies one place, so with a limit of 3 a chain of three objects
          // passes and a fourth is refused.
          if (stack.size() >= limits_.maxDepth) return "property list is nested too deeply";
          marks[child] = Mark::open;
          stack.push_back({child, 0});
        }
        continue;
      }
      // Reached once all children are done. An array that refers twice to one 10-byte ASCII string
      // gets 3 nodes, a payload of 20 and a height of 1.
      Sum sum{1, object.payload, 0};
      for (uint64_t i = 0; i < object.refCount; ++i) {
        const uint64_t child = ref(object, i);
        // The parser cannot hold a dictionary key with a NUL character in it.
        if (object.dictionary && i < object.refCount / 2 && objects_[child].hasNul) {
          return "property list has a dictionary key with a NUL character";
        }
        const Sum& part = sums[child];
        sum.nodes = saturatingAdd(sum.nodes, part.nodes);
        sum.payload = saturatingAdd(sum.payload, part.payload);
        sum.height = std::max(sum.height, part.height + 1);
      }
      // Small inputs can expand enormously: 40 arrays that each hold the next one twice stand for
      // more than 2^40 nodes. Testing at every object stops this at the first level beyond the
      // limit.
      if (sum.nodes > limits_.maxNodes || sum.payload > limits_.maxPayloadBytes) {
        return "property list expands beyond the size limit";
      }
      // The stack test misses depth below an object that was already done when reached by a longer
      // path. With a limit of 3, let the top refer to X, which holds a leaf, and then to A, which
      // holds X: the stack stays at 3, but the top's height is 3, and that is refused.
      if (sum.height >= limits_.maxDepth) return "property list is nested too deeply";
      sums[frame.object] = sum;
      marks[frame.object] = Mark::done;
      stack.pop_back();
    }
    return std::nullopt;
  }

  std::span<const uint8_t> bytes_;
  const PlistLimits& limits_;
  uint8_t offsetSize_ = 0;
  uint8_t refSize_ = 0;
  std::size_t objectsEnd_ = 0;
  std::vector<BinaryObject> objects_;
};

// The position must not exceed the length of the text, or substr throws.
bool startsWith(std::string_view text, std::size_t at, std::string_view prefix) {
  return text.substr(at, prefix.size()) == prefix;
}

// Treats every non-ASCII byte as a possible start of a name, which can only raise the nesting
// bound. Declarations and processing instructions start with '!' or '?' and so are not counted.
bool isNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Upper bounds of the element nesting of an XML text, taken two ways so that the bound
// holds whether or not the parser honours quoted attribute values, comments and CDATA:
// opening tags count everywhere, closing tags only outside comments and CDATA sections.
// Both passes are linear in the text.
uint64_t xmlDepthIgnoringQuotes(std::string_view text) {
  uint64_t depth = 0;
  uint64_t deepest = 0;
  // End of the current comment or CDATA section. An unterminated one lasts to the end of the text,
  // because min replaces the npos of a failed search.
  std::size_t quietUntil = 0;
  std::size_t gt = 0;
  for (std::size_t at = text.find('<'); at != std::string_view::npos;) {
    const std::size_t next = text.find('<', at + 1);
    const bool quiet = at < quietUntil;
    if (!quiet && startsWith(text, at, "<!--")) {
      quietUntil = std::min(text.size(), text.find("-->", at + 4));
    } else if (!quiet && startsWith(text, at, "<![CDATA[")) {
      quietUntil = std::min(text.size(), text.find("]]>", at + 9));
    }
    const char c = at + 1 < text.size() ? text[at + 1] : '\0';
    if (c == '/') {
      if (!quiet && depth > 0) --depth;
    } else if (isNameStart(c)) {
      // The position of '>' is searched for again only once it has been passed. Searching from
      // every '<' would be quadratic in a text with many '<' and few '>'.
      if (gt <= at) gt = std::min(text.size(), text.find('>', at));
      // Counts as self-closing only if the "/>" comes before the next '<'; in doubt the tag is
      // taken as opening, which keeps the result an upper bound. "<a><b/><c>" gives 2.
      const bool selfClosing = gt < text.size() && gt < next && text[gt - 1] == '/';
      if (!selfClosing) deepest = std::max(deepest, ++depth);
    }
    at = next;
  }
  return deepest;
}

// Steps over comments and CDATA sections whole, and ends a tag at the first '>' outside quotes, so
// that <a x="/>"> counts as an opening tag.
uint64_t xmlDepthHonouringQuotes(std::string_view text) {
  uint64_t depth = 0;
  uint64_t deepest = 0;
  for (std::size_t at = text.find('<'); at != std::string_view::npos && at + 1 < text.size();
       at = text.find('<', at + 1)) {
    const char c = text[at + 1];
    if (startsWith(text, at, "<!--")) {
      // Stopping at the last character for an unterminated comment makes the next search start at
      // the end of the text, which ends the loop.
      at = std::min(text.size() - 1, text.find("-->", at + 4));
    } else if (startsWith(text, at, "<![CDATA[")) {
      at = std::min(text.size() - 1, text.find("]]>", at + 9));
    } else if (c == '/') {
      if (depth > 0) --depth;
    } else if (isNameStart(c)) {
      std::size_t end = at + 1;
      char quote = 0;
      for (; end < text.size(); ++end) {
        const char d = text[end];
        if (quote != 0) {
          if (d == quote) quote = 0;
        } else if (d == '"' || d == '\'') {
          quote = d;
        } else if (d == '>') {
          break;
        }
      }
      // A tag that is never closed ends the scan uncounted.
      if (end >= text.size()) break;
      if (text[end - 1] != '/') deepest = std::max(deepest, ++depth);
      at = end;
    }
  }
  return deepest;
}

// True when the text holds a NUL byte or a character reference to NUL ("&#0;", "&#x00;").
bool xmlHasNul(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return true;
  for (std::size_t at = text.find("&#"); at != std::string_view::npos;
       at = text.find("&#", at + 2)) {
    std::size_t i = at + 2;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    const std::size_t digits = i;
    while (i < text.size() && text[i] == '0') ++i;
    // The end of the text acts as a terminator, so a trailing "&#0" counts as NUL.
    const auto next = i < text.size() ? static_cast<unsigned char>(text[i]) : ';';
    // At least one zero is required and no further digit may follow. "&#00;" is NUL, but "&#010;"
    // and "&#x0A;" stop at a digit of another value and pass.
    if (i > digits && !(hex ? std::isxdigit(next) : std::isdigit(next))) return true;
  }
  return false;
}

std::optional<std::string> checkXmlShape(std::string_view text, const PlistLimits& limits) {
  if (xmlHasNul(text)) return "property list holds a NUL character";
  // Takes the larger of the two bounds, so the text is refused if either reading of it is too
  // deep. Nesting equal to the limit passes.
  if (std::max(xmlDepthIgnoringQuotes(text), xmlDepthHonouringQuotes(text)) > limits.maxDepth) {
    return "property list is nested too deeply";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> checkPlistShape(std::span<const uint8_t> bytes,
                                           const PlistLimits& limits) {
  // Tested first because the scans below take time in proportion to the input.
  if (bytes.size() > limits.maxInputBytes) return "property list is too large";
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.starts_with("bplist")) {
    if (!text.starts_with("bplist00")) return "unsupported binary property list version";
    return BinaryShape(bytes, limits).check();
  }
  return checkXmlShape(text, limits);
}

}  // namespace hw::models
