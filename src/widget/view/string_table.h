#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace hw::view {

// The string table of a bundle: a localisation key in, the text to show out. Where no
// translation exists the key itself is shown.
class StringTable {
 public:
  virtual ~StringTable() = default;
  virtual std::string localized(std::string_view key) const = 0;
};

// Shows every key as it is.
class KeyStringTable final : public StringTable {
 public:
  std::string localized(std::string_view key) const override { return std::string(key); }
};

// A gettext message catalogue: the key is the msgid. The language follows the process's
// locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), as gettext does.
class GettextStringTable final : public StringTable {
 public:
  // Binds `domain` to `localeDir` (which holds <lang>/LC_MESSAGES/<domain>.mo).
  GettextStringTable(std::string domain, const std::filesystem::path& localeDir);
  std::string localized(std::string_view key) const override;

  // Takes the user's locale from the environment for the whole process. Call once at the
  // start of a program, before it starts threads. When the named locale is not installed
  // on this machine the process falls back to C.UTF-8 and, unless LANGUAGE already says
  // otherwise, still asks the catalogues for the language the user named.
  static void adoptUserLocale();

 private:
  std::string domain_;
};

}  // namespace hw::view
