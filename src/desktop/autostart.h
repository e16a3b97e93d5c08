#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "env/files.h"

namespace hw::desktop {

// The XDG autostart entry that starts the widget with the graphical session:
// `heartwell-desktop.desktop` in `$XDG_CONFIG_HOME/autostart`.
class AutostartEntry {
 public:
  // `directory` is the autostart directory; `program` the executable the entry starts.
  AutostartEntry(std::filesystem::path directory, std::filesystem::path program)
      : directory_(std::move(directory)), program_(std::move(program)) {}

  // The entry of the user's configuration directory (g_get_user_config_dir()).
  static AutostartEntry forUser(std::filesystem::path program);

  std::filesystem::path file() const { return directory_ / "heartwell-desktop.desktop"; }

  // True when the entry exists and is neither hidden nor disabled.
  bool enabled() const;

  // Writes the entry (atomically) with X-GNOME-Autostart-enabled set to `on`. Turning it
  // off keeps the file, disabled, so that the choice is remembered. Empty on success.
  std::string setEnabled(bool on) const;

 private:
  std::filesystem::path directory_;
  std::filesystem::path program_;
};

// The program an autostart entry names: just `name` when the first file of that name in
// `searchPath`'s folders (a PATH value) is `self` itself (the same device and inode, links
// followed), so that the entry keeps working when the program is installed anew or moved
// along the PATH; else `self`, the program's absolute path. Folders given relative to the
// current one are skipped: the session that starts the entry has another.
std::filesystem::path autostartCommand(env::Files& files, const std::filesystem::path& self,
                                       std::string_view searchPath,
                                       std::string_view name = "heartwell-desktop");

// `argument` quoted for the Exec key of a desktop entry: as is when it needs no quoting,
// else in double quotes with `"`, `` ` ``, `$` and `\` escaped.
std::string execQuoted(const std::string& argument);

}  // namespace hw::desktop
