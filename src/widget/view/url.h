#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hw::view {

// An address that passed an RFC 3986 parser. The text is kept exactly as given: parsing
// only decides whether it is an address at all.
class Url {
 public:
  // Nothing when `text` is not a URI or relative reference by RFC 3986 (a space, a stray
  // '%', a second '#', a control character, ...).
  static std::optional<Url> parse(std::string_view text);

  const std::string& string() const { return text_; }
  const std::string& scheme() const { return scheme_; }
  const std::string& path() const { return path_; }

  friend bool operator==(const Url& a, const Url& b) { return a.text_ == b.text_; }

 private:
  Url() = default;
  std::string text_;
  std::string scheme_;
  std::string path_;
};

}  // namespace hw::view
