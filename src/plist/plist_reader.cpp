#include "plist/plist_reader.h"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>

#include "plist/binary_plist.h"
#include "plist/utf.h"

namespace hw::plist {

namespace {

env::Status invalid(std::string message) {
  return {env::StatusCode::invalidData, std::move(message)};
}

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// ---------------------------------------------------------------------------------------
// libplist's XML parser builds a tree that it frees and serialises by recursion, one call
// per nesting level, and holds every element as a node: a deeply nested or huge text is
// refused before it gets there.

bool startsWith(std::string_view text, size_t at, std::string_view prefix) {
  return text.substr(at, prefix.size()) == prefix;
}

bool isNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
         static_cast<unsigned char>(c) >= 0x80;
}

struct XmlShape {
  uint64_t depth = 0;     // deepest element nesting
  uint64_t elements = 0;  // elements opened
};

// Upper bounds of the element nesting of an XML text, taken two ways so that the bound
// holds whether or not the parser honours quoted attribute values, comments and CDATA:
// opening tags count everywhere, closing tags only outside comments and CDATA sections.
// Both passes are linear in the text.
XmlShape xmlShapeIgnoringQuotes(std::string_view text) {
  XmlShape shape;
  uint64_t depth = 0;
  size_t quietUntil = 0;
  size_t gt = 0;
  for (size_t at = text.find('<'); at != std::string_view::npos;) {
    const size_t next = text.find('<', at + 1);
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
      ++shape.elements;
      if (gt <= at) gt = std::min(text.size(), text.find('>', at));
      const bool selfClosing = gt < text.size() && gt < next && text[gt - 1] == '/';
      if (!selfClosing) shape.depth = std::max(shape.depth, ++depth);
    }
    at = next;
  }
  return shape;
}

uint64_t xmlDepthHonouringQuotes(std::string_view text) {
  uint64_t depth = 0;
  uint64_t deepest = 0;
  for (size_t at = text.find('<'); at != std::string_view::npos && at + 1 < text.size();
       at = text.find('<', at + 1)) {
    const char c = text[at + 1];
    if (startsWith(text, at, "<!--")) {
      at = std::min(text.size() - 1, text.find("-->", at + 4));
    } else if (startsWith(text, at, "<![CDATA[")) {
      at = std::min(text.size() - 1, text.find("]]>", at + 9));
    } else if (c == '/') {
      if (depth > 0) --depth;
    } else if (isNameStart(c)) {
      size_t end = at + 1;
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
  for (size_t at = text.find("&#"); at != std::string_view::npos; at = text.find("&#", at + 2)) {
    size_t i = at + 2;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    const size_t digits = i;
    while (i < text.size() && text[i] == '0') ++i;
    const auto next = i < text.size() ? static_cast<unsigned char>(text[i]) : ';';
    if (i > digits && !(hex ? std::isxdigit(next) : std::isdigit(next))) return true;
  }
  return false;
}

std::optional<std::string> xmlProblem(std::string_view text, const PlistLimits& limits) {
  if (xmlHasNul(text)) return "property list holds a NUL character";
  // libplist reads every XML text as UTF-8 and cuts a text short at a byte that is not.
  if (!isUtf8(text)) return "property list is not UTF-8 text";
  const XmlShape shape = xmlShapeIgnoringQuotes(text);
  // Containers nested maxDepth deep sit inside <plist> and hold a leaf element.
  if (std::max(shape.depth, xmlDepthHonouringQuotes(text)) > limits.maxDepth + 2)
    return "property list is nested too deeply";
  // Every value is an element, and a dictionary pair two.
  if (shape.elements > 2 * limits.maxValues + 2)
    return "property list expands beyond the size limit";
  return std::nullopt;
}

// Whether a text of the value (a key included) holds a NUL character.
bool holdsNul(const PlistValue& value) {
  if (const std::string* text = value.asString()) return text->find('\0') != std::string::npos;
  if (const PlistArray* array = value.asArray())
    return std::any_of(array->begin(), array->end(), holdsNul);
  if (const PlistDictionary* dict = value.asDictionary()) {
    return std::any_of(dict->items().begin(), dict->items().end(), [](const auto& item) {
      return item.first.find('\0') != std::string::npos || holdsNul(item.second);
    });
  }
  return false;
}

}  // namespace

env::Result<PlistValue> parsePlist(std::string_view bytes, const PlistLimits& limits) {
  if (bytes.empty()) return invalid("property list is empty");
  if (bytes.size() > limits.maxBytes || bytes.size() > std::numeric_limits<uint32_t>::max())
    return invalid("property list is too large");
  if (bytes.starts_with("bplist")) return readBinaryPlist(bytes, limits);
  if (auto problem = xmlProblem(bytes, limits)) return invalid(std::move(*problem));
  plist_t parsed = nullptr;
  plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &parsed);
  if (!parsed) return invalid("not a property list");
  PlistPtr tree(parsed);
  char* binary = nullptr;
  uint32_t length = 0;
  plist_to_bin(tree.get(), &binary, &length);
  tree.reset();
  if (!binary) return invalid("not a property list");
  std::unique_ptr<char, decltype(&plist_to_bin_free)> owned(binary, &plist_to_bin_free);
  // The binary form of a text that passed the checks: only the value limits still apply.
  PlistLimits values = limits;
  values.maxBytes = std::numeric_limits<size_t>::max();
  return readBinaryPlist(std::string_view(binary, length), values);
}

env::Result<std::string> writeXmlPlist(const PlistValue& root) {
  // libplist reads our binary form and writes its XML (its value calls cannot make a date
  // after 2069 or a text with a NUL character; XML cannot carry the latter at all).
  if (holdsNul(root)) return invalid("an XML property list cannot hold a NUL character");
  const std::string binary = writeBinaryPlist(root);
  plist_t parsed = nullptr;
  plist_from_bin(binary.data(), static_cast<uint32_t>(binary.size()), &parsed);
  if (!parsed) return invalid("value cannot be written as an XML property list");
  PlistPtr tree(parsed);
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(tree.get(), &xml, &length);
  if (!xml) return invalid("value cannot be written as an XML property list");
  std::string text(xml, length);
  plist_to_xml_free(xml);
  return text;
}

}  // namespace hw::plist
