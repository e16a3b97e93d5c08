#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "env/files.h"
#include "moments/timeline.h"

namespace hw::desktop {

// How the window presents itself to an X11 window manager.
enum class WindowType {
  // The desktop type when no other desktop window (a file manager's) is there to cover it,
  // else a normal window kept below the others.
  automatic,
  normal,
  desktop,
  dock,
};

std::string_view windowTypeName(WindowType type);  // "auto", "normal", "desktop", "dock"
std::optional<WindowType> windowTypeNamed(std::string_view name);

// Where the widget was left: a monitor (its connector name, e.g. "HDMI-1") and the window's
// top-left corner relative to that monitor, in logical pixels.
struct WidgetPlace {
  std::string monitor;
  int x = 0;
  int y = 0;
  friend bool operator==(const WidgetPlace&, const WidgetPlace&) = default;
};

inline constexpr int kLeastOpacity = 30;

// What the desktop widget remembers between runs.
struct DesktopSettings {
  WidgetFamily family = WidgetFamily::systemMedium;
  std::optional<WidgetPlace> place;  // none: near the top-right corner of the primary monitor
  WindowType windowType = WindowType::automatic;
  // How opaque the widget is, in per cent (kLeastOpacity to 100).
  int opacity = 100;
  // A drag does not move a locked widget.
  bool locked = false;
  // The journal folder (the app group's container) chosen in the menu; none: the default.
  // An absolute path; $HEARTWELL_GROUP_CONTAINER wins over it.
  std::optional<std::filesystem::path> groupContainer;
  friend bool operator==(const DesktopSettings&, const DesktopSettings&) = default;
};

// The settings file: `desktop.ini` in the program's configuration directory, a GKeyFile.
//
//   [widget]
//   family=medium
//   monitor=HDMI-1
//   x=1180
//   y=24
//   window-type=auto
//   opacity=100
//   locked=false
//   group-container=/home/me/Journal   (a key file's escapes: \n for a line break)
//
// It is read only when it is a regular file (a link to one is followed) of at most
// kMostSettingsBytes, in UTF-8; a FIFO, a device, a folder or a larger file is never waited
// for nor read. Such a file, or one that does not parse or holds a value out of range, is
// broken: the defaults are used and the file is left as it is (nothing is written over it
// while this process runs), so that a hand edit is never lost.
inline constexpr uint64_t kMostSettingsBytes = 64 * 1024;

class SettingsFile {
 public:
  SettingsFile(env::Files& files, std::filesystem::path path)
      : files_(files), path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }

  // The remembered settings (the defaults when there is no file). When the file is broken,
  // `problem` says what is wrong with it.
  DesktopSettings load();
  const std::optional<std::string>& problem() const { return problem_; }

  // Writes `settings` atomically (a new file renamed over the old one). Nothing is written
  // while the file on disk is broken; the answer then says why. Empty on success.
  std::string save(const DesktopSettings& settings);

 private:
  env::Files& files_;
  std::filesystem::path path_;
  std::optional<std::string> problem_;
};

// Text form of the settings as written to the file.
std::string settingsText(const DesktopSettings& settings);
// Parses the text of a settings file; nothing, with `problem` set, when it is broken (text
// that is not UTF-8 included). The problem quotes at most a readable part of a value.
std::optional<DesktopSettings> parseSettings(const std::string& text, std::string& problem);

}  // namespace hw::desktop
