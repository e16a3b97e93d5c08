#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>

#include "desktop/account_guard.h"
#include "desktop/desktop_widget.h"
#include "desktop/window_system.h"

namespace hw::desktop {

// The desktop widget on the production wiring: the process's Env and main queue, the daily
// memory provider behind an account guard, the installed string table, the user's settings
// and autostart files.
class DesktopProgram {
 public:
  // Makes the process's Env and starts reading the credentials on the pool. Called as the
  // application starts, before GTK opens the display, so that the keyring's answer comes
  // while GTK starts; make() calls it when nothing did. Main thread.
  static void prepare();

  // Nothing (with a line on standard error) when the process has no main queue to drain.
  static std::unique_ptr<DesktopProgram> make(GtkApplication* application,
                                              const BackendChoice& backend,
                                              std::optional<WidgetFamily> family);

  // Lets the disk cache finish storing what the widget downloaded, so that the next start
  // finds it.
  ~DesktopProgram();

  DesktopWidget& widget() { return *widget_; }

 private:
  DesktopProgram() = default;
  std::unique_ptr<AccountGuard> items_;
  std::unique_ptr<DesktopWidget> widget_;
};

}  // namespace hw::desktop
