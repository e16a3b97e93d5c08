#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

// Small text helpers for HTTP header lines and their values.
namespace hw::net::http_text {

// `text` without the white space at either end.
inline std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// `text` in ASCII lower case (header names and directives compare without case).
inline std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace hw::net::http_text
