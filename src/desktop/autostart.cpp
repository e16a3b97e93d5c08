/*
 * Reads and writes the desktop entry that starts the program at login, and works out which command
 * that entry should hold. `autostartCommand` picks a bare name or a full path, the entry object
 * carries the result as its program, and `setEnabled` quotes it with `execQuoted` for the Exec
 * key. `enabled` reads back the same file, so the file itself is the only record of the choice.
 */
#include "desktop/autostart.h"

#include <glib.h>

#include <memory>
#include <system_error>

namespace hw::desktop {

namespace {
constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;
using KeyFile = std::unique_ptr<GKeyFile, decltype(&g_key_file_free)>;

// GLib returns FALSE both for a stored false and for a missing or unreadable value; only the error
// tells them apart, and then `fallback` is used.
bool boolean(GKeyFile* file, const char* key, bool fallback) {
  GError* error = nullptr;
  const gboolean value = g_key_file_get_boolean(file, kGroup, key, &error);
  if (error) {
    g_error_free(error);
    return fallback;
  }
  return value;
}
}  // namespace

AutostartEntry AutostartEntry::forUser(std::filesystem::path program) {
  return AutostartEntry(std::filesystem::path(g_get_user_config_dir()) / "autostart",
                        std::move(program));
}

bool AutostartEntry::enabled() const {
  KeyFile file(g_key_file_new(), g_key_file_free);
  if (!g_key_file_load_from_file(file.get(), this->file().c_str(), G_KEY_FILE_NONE, nullptr))
    return false;
  // The fallbacks make an entry that has neither key count as enabled, since both keys are
  // optional.
  return !boolean(file.get(), "Hidden", false) &&
         boolean(file.get(), "X-GNOME-Autostart-enabled", true);
}

std::filesystem::path autostartCommand(env::Files& files, const std::filesystem::path& self,
                                       std::string_view searchPath, std::string_view name) {
  const auto program = files.stat(self);
  // Without the program's own device and inode there is nothing to compare, so the full path is
  // kept.
  if (!program) return self;
  while (!searchPath.empty()) {
    // Without a colon `substr` takes all that is left. "/usr/bin:/bin" gives "/usr/bin", then
    // "/bin", then an empty rest that ends the loop.
    const size_t colon = searchPath.find(':');
    const std::filesystem::path folder(searchPath.substr(0, colon));
    searchPath =
        colon == std::string_view::npos ? std::string_view() : searchPath.substr(colon + 1);
    // Also skips the empty field that "::" leaves, which a shell would take as the current folder.
    if (!folder.is_absolute()) continue;
    const auto found = files.stat(folder / name);
    if (!found || found->type != env::FileInfo::Type::regular) continue;
    // The first one found is the one a login session would start.
    if (found->device == program->device && found->inode == program->inode)
      return std::filesystem::path(name);
    // Another program of this name comes first on the path, so the bare name would start that one;
    // later folders cannot change this.
    return self;
  }
  return self;
}

std::string execQuoted(const std::string& argument) {
  // An empty argument counts as not plain, because it has to appear as `""` to be an argument at
  // all.
  bool plain = !argument.empty();
  for (char c : argument) {
    if (!(g_ascii_isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+' ||
          c == ',' || c == ':' || c == '@')) {
      plain = false;
      break;
    }
  }
  if (plain) return argument;
  std::string quoted = "\"";
  for (char c : argument) {
    // The two rules never meet in one character: `a$b%c` becomes `"a\$b%%c"`.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';  // a literal percent sign, not a field code
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// The entry is built anew and not merged with the file on disk, so keys added by hand are dropped.
// That includes `Hidden`: turning the entry on also brings back one that was hidden.
std::string AutostartEntry::setEnabled(bool on) const {
  KeyFile file(g_key_file_new(), g_key_file_free);
  g_key_file_set_string(file.get(), kGroup, "Type", "Application");
  g_key_file_set_string(file.get(), kGroup, "Name", "heartwell Moments");
  g_key_file_set_string(file.get(), kGroup, "Comment",
                        "Remember the times you felt most thankful.");
  // `g_key_file_set_string` adds its own escaping on top, so a backslash from `execQuoted` stands
  // doubled in the file and is single again once the value is read.
  g_key_file_set_string(file.get(), kGroup, "Exec", execQuoted(program_.string()).c_str());
  g_key_file_set_string(file.get(), kGroup, "Icon", "heartwell-desktop");
  g_key_file_set_boolean(file.get(), kGroup, "Terminal", FALSE);
  g_key_file_set_boolean(file.get(), kGroup, "NoDisplay", TRUE);
  g_key_file_set_boolean(file.get(), kGroup, "X-GNOME-Autostart-enabled", on ? TRUE : FALSE);
  std::error_code ec;
  // A folder that already exists is no error here.
  std::filesystem::create_directories(directory_, ec);
  if (ec) return "cannot create " + directory_.string() + ": " + ec.message();
  GError* error = nullptr;
  // g_key_file_save_to_file writes a new file and renames it over the old one.
  if (!g_key_file_save_to_file(file.get(), this->file().c_str(), &error)) {
    std::string message = error->message;
    g_error_free(error);
    return message;
  }
  return "";
}

}  // namespace hw::desktop
