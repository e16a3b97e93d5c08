#include "desktop/log_console.h"

#include <glib.h>

#include <climits>
#include <string>

namespace hw::desktop {

void LogConsole::writeLine(std::string_view line) {
  // g_log is safe from any thread; the length bound keeps "%.*s" within an int.
  const int length = line.size() > INT_MAX ? INT_MAX : static_cast<int>(line.size());
  g_log(kLogDomain, G_LOG_LEVEL_DEBUG, "%.*s", length, line.data());
}

void showDebugMessages() {
  const char* shown = g_getenv("G_MESSAGES_DEBUG");
  std::string domains = shown ? shown : "";
  if (domains == "all") return;
  if (!domains.empty()) domains += ' ';
  domains += kLogDomain;
  g_setenv("G_MESSAGES_DEBUG", domains.c_str(), TRUE);
}

}  // namespace hw::desktop
