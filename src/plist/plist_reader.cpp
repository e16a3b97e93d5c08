#include "plist/plist_reader.h"

#include "plist/binary_plist.h"

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

namespace hw::platform {

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the epoch of property-list dates.
constexpr double kPlistEpoch = 978307200.0;

// ---------------------------------------------------------------------------------------
// libplist's XML parser recurses once per nesting level, so a deeply nested file would
// overflow the stack: the nesting is measured before the bytes reach it.

bool xmlNameIs(std::string_view text, size_t at, std::string_view name) {
  if (text.compare(at, name.size(), name) != 0) return false;
  const size_t end = at + name.size();
  if (end >= text.size()) return false;
  const char c = text[end];
  return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The deepest nesting of <array> and <dict> elements is within the limit.
bool xmlDepthWithin(std::string_view text, size_t maxDepth) {
  size_t depth = 0;
  size_t pos = 0;
  auto skipPast = [&](std::string_view terminator) {
    const size_t end = text.find(terminator, pos);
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
      if ((xmlNameIs(text, pos + 2, "array") || xmlNameIs(text, pos + 2, "dict")) && depth > 0)
        --depth;
      skipPast(">");
    } else {
      const bool container = xmlNameIs(text, pos + 1, "array") || xmlNameIs(text, pos + 1, "dict");
      skipPast(">");
      const bool selfClosing = pos >= 2 && text[pos - 2] == '/';
      if (container && !selfClosing && ++depth > maxDepth) return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Conversion of libplist's tree into our immutable values.

struct PlistDeleter {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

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
      return PlistValue::string(text ? std::string(text, length) : std::string());
    }
    case PLIST_DATE: {
      int32_t sec = 0;
      int32_t usec = 0;
      plist_get_date_val(node, &sec, &usec);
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
  if (bytes.empty() || bytes.size() > limits.maxBytes ||
      bytes.size() > std::numeric_limits<uint32_t>::max())
    return std::nullopt;
  // The binary form has a reader of its own: it shares objects that are referenced more than
  // once instead of copying them, and is several times faster than building libplist's tree
  // and converting it.
  if (bytes.starts_with("bplist")) return readBinaryPlist(bytes, limits.maxDepth);
  if (!xmlDepthWithin(bytes, limits.maxDepth)) return std::nullopt;
  const auto length = static_cast<uint32_t>(bytes.size());
  plist_t raw = nullptr;
  plist_from_memory(bytes.data(), length, &raw);
  if (!raw) return std::nullopt;
  PlistPtr root(raw);
  return convert(root.get(), limits.maxDepth);
}

}  // namespace hw::platform
