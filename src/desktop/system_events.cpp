#include "desktop/system_events.h"

#include <glib-unix.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace hw::desktop {

SystemEvents::SystemEvents(Callbacks callbacks, std::filesystem::path zoneFile)
    : callbacks_(std::move(callbacks)), cancellable_(g_cancellable_new()) {
  g_bus_get(G_BUS_TYPE_SYSTEM, cancellable_, onSystemBus, this);

  reloadedOffset_ = clockOffset();
  clockTimer_ = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  if (clockTimer_ >= 0 && armClockTimer()) {
    clockSource_ = g_unix_fd_add(clockTimer_, G_IO_IN, onClockSet, this);
  }

  // The zone file is usually a symbolic link that is replaced: watch it by its name.
  GFile* file = g_file_new_for_path(zoneFile.c_str());
  zoneMonitor_ = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  g_object_unref(file);
  if (zoneMonitor_) g_signal_connect(zoneMonitor_, "changed", G_CALLBACK(onZoneFile), this);
}

SystemEvents::~SystemEvents() {
  g_cancellable_cancel(cancellable_);  // a bus still on its way finds nobody
  g_object_unref(cancellable_);
  if (systemBus_) {
    if (sleepSubscription_) g_dbus_connection_signal_unsubscribe(systemBus_, sleepSubscription_);
    g_object_unref(systemBus_);
  }
  if (clockSource_) g_source_remove(clockSource_);
  if (clockTimer_ >= 0) ::close(clockTimer_);
  if (zoneMonitor_) {
    g_signal_handlers_disconnect_by_data(zoneMonitor_, this);
    g_file_monitor_cancel(zoneMonitor_);
    g_object_unref(zoneMonitor_);
  }
}

void SystemEvents::onSystemBus(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (!bus) {
    // No system bus (a container, a test): resumes are caught by the clock check instead.
    g_error_free(error);
    return;
  }
  auto* self = static_cast<SystemEvents*>(data);
  self->systemBus_ = bus;
  self->sleepSubscription_ = g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
      "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onSleep, self, nullptr);
}

void SystemEvents::onSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean goingToSleep = TRUE;
  g_variant_get(parameters, "(b)", &goingToSleep);
  auto* self = static_cast<SystemEvents*>(data);
  if (!goingToSleep && self->callbacks_.reload) self->callbacks_.reload("resume");
}

bool SystemEvents::armClockTimer() {
  // A timer far in the future whose only use is to be cancelled when the clock is set.
  itimerspec spec{};
  spec.it_value.tv_sec = std::time(nullptr) + 10L * 365 * 24 * 3600;
  return timerfd_settime(clockTimer_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec,
                         nullptr) == 0;
}

std::int64_t SystemEvents::clockOffset() {
  timespec wall{};
  timespec monotonic{};
  clock_gettime(CLOCK_REALTIME, &wall);
  clock_gettime(CLOCK_MONOTONIC, &monotonic);
  return (static_cast<std::int64_t>(wall.tv_sec) - monotonic.tv_sec) * 1000000000 +
         (wall.tv_nsec - monotonic.tv_nsec);
}

gboolean SystemEvents::onClockSet(gint fd, GIOCondition, gpointer data) {
  // Some machines (virtual ones with a time agent) set the clock by a few milliseconds many
  // times a second. Only a set that moved the clock by a second or more, since the last
  // reload for one, can change what the widget shows.
  constexpr std::int64_t kSignificant = 1000000000;
  auto* self = static_cast<SystemEvents*>(data);
  std::uint64_t expirations = 0;
  const ssize_t got = ::read(fd, &expirations, sizeof expirations);
  if (got < 0 && errno == ECANCELED) {
    self->armClockTimer();
    const std::int64_t offset = clockOffset();
    const std::int64_t moved = offset - self->reloadedOffset_;
    if (moved < kSignificant && moved > -kSignificant) return G_SOURCE_CONTINUE;
    self->reloadedOffset_ = offset;
    if (self->callbacks_.reload) self->callbacks_.reload("clock set");
  } else if (got == sizeof expirations) {
    self->armClockTimer();  // ten years on: arm again
  }
  return G_SOURCE_CONTINUE;
}

void SystemEvents::onZoneFile(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event,
                              gpointer data) {
  switch (event) {
    case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
    case G_FILE_MONITOR_EVENT_CREATED:
    case G_FILE_MONITOR_EVENT_DELETED:
    case G_FILE_MONITOR_EVENT_RENAMED:
    case G_FILE_MONITOR_EVENT_MOVED_IN:
    case G_FILE_MONITOR_EVENT_MOVED_OUT:
      break;
    default:
      return;
  }
  auto* self = static_cast<SystemEvents*>(data);
  if (self->callbacks_.zoneChanged) self->callbacks_.zoneChanged();
  if (self->callbacks_.reload) self->callbacks_.reload("time zone");
}

}  // namespace hw::desktop
