#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace hw::desktop {

// Tells the widget of the changes of the machine after which its memory may be stale:
//   - a resume from suspend (logind's PrepareForSleep(false) on the system bus);
//   - the wall clock set (a timer that the kernel cancels when the clock is set);
//   - the time zone changed (the zone file replaced).
// Each source that cannot be had (no system bus, ...) is left out quietly; the reload
// scheduler's own check of the wall clock against the monotonic one still catches a resume
// or a clock set within its look interval. Callbacks run on the GLib main loop's thread.
class SystemEvents {
 public:
  struct Callbacks {
    // Something happened after which the widget should reload; `why` names it.
    std::function<void(const std::string& why)> reload;
    // The time zone changed: dates must be shown in the new one. Called before `reload`.
    std::function<void()> zoneChanged;
  };

  explicit SystemEvents(Callbacks callbacks, std::filesystem::path zoneFile = "/etc/localtime");
  ~SystemEvents();
  SystemEvents(const SystemEvents&) = delete;
  SystemEvents& operator=(const SystemEvents&) = delete;

 private:
  static void onSystemBus(GObject*, GAsyncResult* result, gpointer self);
  static void onSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* parameters, gpointer self);
  static gboolean onClockSet(gint fd, GIOCondition, gpointer self);
  static void onZoneFile(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer self);
  bool armClockTimer();
  // The wall clock less the monotonic one, in nanoseconds: it moves when the clock is set.
  static std::int64_t clockOffset();

  Callbacks callbacks_;
  GCancellable* cancellable_ = nullptr;
  GDBusConnection* systemBus_ = nullptr;
  guint sleepSubscription_ = 0;
  int clockTimer_ = -1;
  guint clockSource_ = 0;
  std::int64_t reloadedOffset_ = 0;  // the clock offset when the widget last reloaded for it
  GFileMonitor* zoneMonitor_ = nullptr;
};

}  // namespace hw::desktop
