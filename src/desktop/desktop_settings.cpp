/*
 * Converts the widget's settings between a struct and key file text, and keeps a broken file from
 * being overwritten. `load` passes the file's bytes to `parseSettings`, which stops at the first
 * bad value, and keeps the reason in `problem_`. `save` refuses while `problem_` is set; otherwise
 * it writes what `settingsText` produces. So `load` has to run before `save` for that protection
 * to work, and a setting added to one of the two text functions needs its counterpart in the
 * other.
 */
#include "desktop/desktop_settings.h"

#include <glib.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "env/debug_text.h"
#include "widget/widget_family.h"

namespace hw::desktop {

namespace {
constexpr const char* kGroup = "widget";
// Far beyond any screen, small enough that adding a monitor's origin cannot overflow.
constexpr long kMostOffset = 1'000'000;

using KeyFile = std::unique_ptr<GKeyFile, decltype(&g_key_file_free)>;

// A key that is present but empty gives an empty string, not nothing. The parser relies on this to
// refuse a line such as `x=` instead of treating it as absent.
std::optional<std::string> stringValue(GKeyFile* file, const char* key) {
  gchar* value = g_key_file_get_string(file, kGroup, key, nullptr);
  if (!value) return std::nullopt;
  std::string text(value);
  g_free(value);
  return text;
}

// A whole number in range, or nothing.
std::optional<int> offsetValue(const std::string& text) {
  // `strtol` would accept empty text as 0: it leaves `end` at the start, which is already the
  // closing null.
  if (text.empty()) return std::nullopt;
  // `strtol` does not clear errno on success, so an older error would make a good number look out
  // of range.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // The whole text has to be used up: "24" passes, "24px" stops at the "p" and is refused, and so
  // is 1000001 for its size.
  if (errno != 0 || *end != '\0' || value < -kMostOffset || value > kMostOffset)
    return std::nullopt;
  return static_cast<int>(value);
}
}  // namespace

std::string_view windowTypeName(WindowType type) {
  switch (type) {
    case WindowType::automatic:
      return "auto";
    case WindowType::normal:
      return "normal";
    case WindowType::desktop:
      return "desktop";
    case WindowType::dock:
      return "dock";
  }
  // Reached only by a value outside the enumeration; inside the switch there is no default, so a
  // compiler can warn about a type that was left out.
  return "auto";
}

std::optional<WindowType> windowTypeNamed(std::string_view name) {
  // Searches through `windowTypeName`, so each spelling is written once. A new type has to be
  // added to this list too, or its name is written but not read back.
  for (WindowType type :
       {WindowType::automatic, WindowType::normal, WindowType::desktop, WindowType::dock})
    if (windowTypeName(type) == name) return type;
  return std::nullopt;
}

std::optional<DesktopSettings> parseSettings(const std::string& text, std::string& problem) {
  // A key file is UTF-8 text: GKeyFile would take a value that is not as missing.
  const gchar* bad = nullptr;
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &bad)) {
    // Counted from 1: a bad first byte is reported as byte 1.
    problem = "not UTF-8 text (byte " + std::to_string(bad - text.data() + 1) + ")";
    return std::nullopt;
  }
  KeyFile file(g_key_file_new(), g_key_file_free);
  GError* error = nullptr;
  if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, &error)) {
    // The parser's message may quote the file, so its length is limited.
    problem = env::shortened(error->message, 120);
    g_error_free(error);
    return std::nullopt;
  }
  DesktopSettings settings;
  // A file without the group, an empty one included, is valid and means the defaults.
  if (!g_key_file_has_group(file.get(), kGroup)) return settings;

  if (auto family = stringValue(file.get(), "family")) {
    const auto named = widget::familyNamed(*family);
    if (!named) {
      problem = "family \"" + env::shortened(*family, 40) + "\" is not small, medium or large";
      return std::nullopt;
    }
    settings.family = *named;
  }
  if (auto type = stringValue(file.get(), "window-type")) {
    const auto named = windowTypeNamed(*type);
    if (!named) {
      problem =
          "window-type \"" + env::shortened(*type, 40) + "\" is not auto, normal, desktop or dock";
      return std::nullopt;
    }
    settings.windowType = *named;
  }
  if (auto opacity = stringValue(file.get(), "opacity")) {
    // Shares the number reader of the offsets, whose range is far wider, so the limits are checked
    // here: 30 and 100 pass, 29, 101 and "50%" do not.
    const auto value = offsetValue(*opacity);
    if (!value || *value < kLeastOpacity || *value > 100) {
      problem = "opacity \"" + env::shortened(*opacity, 40) + "\" is not a whole number from " +
                std::to_string(kLeastOpacity) + " to 100";
      return std::nullopt;
    }
    settings.opacity = *value;
  }
  if (auto locked = stringValue(file.get(), "locked")) {
    // Compared as text because GLib's own boolean reader also takes 1 and 0, which are refused
    // here.
    if (*locked != "true" && *locked != "false") {
      problem = "locked \"" + env::shortened(*locked, 40) + "\" is not true or false";
      return std::nullopt;
    }
    settings.locked = *locked == "true";
  }
  if (auto folder = stringValue(file.get(), "group-container")) {
    // Read as the key file's escapes leave it; only a whole path names a folder for sure.
    if (folder->empty() || folder->front() != '/') {
      problem = "group-container \"" + env::shortened(*folder, 40) + "\" is not an absolute path";
      return std::nullopt;
    }
    settings.groupContainer = std::filesystem::path(*folder);
  }
  const auto x = stringValue(file.get(), "x");
  const auto y = stringValue(file.get(), "y");
  // The place is all or nothing: `x` without `y` makes the file broken, while a `monitor` without
  // either is ignored. With both present and no monitor, the name is left empty.
  if (x || y) {
    const auto xValue = x ? offsetValue(*x) : std::nullopt;
    const auto yValue = y ? offsetValue(*y) : std::nullopt;
    if (!xValue || !yValue) {
      problem = "x and y must both be whole numbers of pixels";
      return std::nullopt;
    }
    settings.place = WidgetPlace{stringValue(file.get(), "monitor").value_or(""), *xValue, *yValue};
  }
  return settings;
}

// Starts from an empty key file, so comments and unknown keys of the earlier file are not carried
// over.
std::string settingsText(const DesktopSettings& settings) {
  KeyFile file(g_key_file_new(), g_key_file_free);
  g_key_file_set_string(file.get(), kGroup, "family",
                        std::string(widget::shortName(settings.family)).c_str());
  // With no place the three keys are left out, which `parseSettings` reads back as no place.
  if (settings.place) {
    g_key_file_set_string(file.get(), kGroup, "monitor", settings.place->monitor.c_str());
    g_key_file_set_integer(file.get(), kGroup, "x", settings.place->x);
    g_key_file_set_integer(file.get(), kGroup, "y", settings.place->y);
  }
  g_key_file_set_string(file.get(), kGroup, "window-type",
                        std::string(windowTypeName(settings.windowType)).c_str());
  g_key_file_set_integer(file.get(), kGroup, "opacity", settings.opacity);
  g_key_file_set_boolean(file.get(), kGroup, "locked", settings.locked);
  // Escaped by the key file (a line break as \n, leading spaces as \s), so any folder name
  // reads back the same.
  if (settings.groupContainer)
    g_key_file_set_string(file.get(), kGroup, "group-container",
                          settings.groupContainer->string().c_str());
  gsize length = 0;
  gchar* data = g_key_file_to_data(file.get(), &length, nullptr);
  std::string text(data, length);
  g_free(data);
  return text;
}

DesktopSettings SettingsFile::load() {
  // Forgets the earlier verdict, so loading again after the file was repaired by hand lets `save`
  // write once more.
  problem_.reset();
  auto read = files_.readFile(path_, kMostSettingsBytes);
  if (!read) {
    // A missing file sets no problem, so the first `save` may create it.
    if (read.status().code() == env::StatusCode::notFound) return {};  // the defaults
    problem_ =
        read.status().code() == env::StatusCode::invalidData
            ? "not a regular file of at most " + std::to_string(kMostSettingsBytes / 1024) + " KiB"
            : "cannot be read";
    return {};
  }
  std::string problem;
  auto settings = parseSettings(read->bytes, problem);
  if (!settings) {
    problem_ = problem;
    return {};
  }
  return *settings;
}

std::string SettingsFile::save(const DesktopSettings& settings) {
  // Judges by the last `load` and does not look at the file again.
  if (problem_)
    return env::shortened(path_.string()) + " is broken (" + *problem_ + "); it is left as it is";
  env::WriteOptions options;
  // On a first run the configuration folder may not exist yet.
  options.createFolders = true;
  options.syncFolder = true;
  if (auto written = files_.writeAtomically(path_, settingsText(settings), options); !written.ok())
    return written.message();
  return "";
}

}  // namespace hw::desktop
