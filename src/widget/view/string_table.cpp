#include "widget/view/string_table.h"

#include <libintl.h>

#include <clocale>
#include <cstdlib>

namespace hw::view {

GettextStringTable::GettextStringTable(std::string domain, const std::filesystem::path& localeDir)
    : domain_(std::move(domain)) {
  bindtextdomain(domain_.c_str(), localeDir.c_str());
  bind_textdomain_codeset(domain_.c_str(), "UTF-8");
}

std::string GettextStringTable::localized(std::string_view key) const {
  if (key.empty()) return {};  // the empty msgid names the catalogue's header
  const std::string msgid(key);
  return dgettext(domain_.c_str(), msgid.c_str());
}

namespace {
const char* firstSet(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return nullptr;
}
}  // namespace

void GettextStringTable::adoptUserLocale() {
  if (std::setlocale(LC_ALL, "")) return;
  std::setlocale(LC_ALL, "C.UTF-8");
  // The locale the user named is not installed. Messages can still be translated: gettext
  // honours LANGUAGE under any locale but plain "C".
  const char* language = std::getenv("LANGUAGE");
  if (language && *language) return;
  const char* named = firstSet({"LC_ALL", "LC_MESSAGES", "LANG"});
  if (!named) return;
  std::string value(named);
  value = value.substr(0, value.find_first_of(".@"));
  if (value.empty() || value == "C" || value == "POSIX") return;
  setenv("LANGUAGE", value.c_str(), 1);
}

}  // namespace hw::view
