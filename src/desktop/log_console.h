#pragma once

#include <string_view>

#include "env/console.h"

namespace hw::desktop {

// The GLib log domain of the widget's diagnostics.
inline constexpr const char* kLogDomain = "heartwell";

// The desktop widget's console: each line is a debug message of the "heartwell" log domain.
// GLib's writer drops it unless G_MESSAGES_DEBUG names the domain (or is "all"), which
// `--verbose` does; under a systemd session it goes to the journal at debug priority. So by
// default nothing the engine says (an account's address, its days, photo addresses) reaches
// the program's output.
class LogConsole final : public env::Console {
 public:
  void writeLine(std::string_view line) override;
};

// Lets the widget's debug messages through, whatever G_MESSAGES_DEBUG says: the domains it
// names stay shown. Call it from the main thread before other threads start.
void showDebugMessages();

}  // namespace hw::desktop
