/*
 * Spawns a dbus-daemon as a child process, learns its address from the line it prints, and ends it
 * when the object goes. `connect()` dials that address and `own()` then claims a name over such a
 * connection. A failed start leaves the address empty, so a test looks at `address()` before it
 * connects.
 */
#pragma once

#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace hw::test {

// A dbus-daemon of the test's own, that allows everything and starts no service: a stand-in
// for the system or the session bus. `address()` is empty when it could not start.
class PrivateBus {
 public:
  explicit PrivateBus(const std::filesystem::path& dir) {
    const auto config = dir / "bus.conf";
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << dir.string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
    // The address goes to stdout, which is the pipe read below. With --nofork the spawned pid
    // stays the daemon's own, so the destructor's signal reaches it.
    gchar* argv[] = {const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>("--config-file"),
                     const_cast<gchar*>(config.c_str()), const_cast<gchar*>("--nofork"),
                     const_cast<gchar*>("--print-address=1"), nullptr};
    gint out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, argv, nullptr,
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH |
                                                           G_SPAWN_STDERR_TO_DEV_NULL),
                                  nullptr, nullptr, &pid_, nullptr, &out, nullptr, &error)) {
      g_error_free(error);
      return;
    }
    char buffer[512] = {};
    size_t length = 0;
    // Stops at the newline, not at end of file: the daemon keeps its stdout open, so waiting for
    // the end would block. A daemon that exits without printing gives 0 here and an empty address.
    while (length < sizeof buffer - 1) {
      const ssize_t got = ::read(out, buffer + length, 1);
      if (got <= 0 || buffer[length] == '\n') break;
      ++length;
    }
    ::close(out);
    address_.assign(buffer, length);
  }
  ~PrivateBus() {
    // The pid stays 0 after a failed spawn, and `kill(0, ...)` would signal the test's whole
    // process group.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      g_spawn_close_pid(pid_);
    }
  }
  // A copy would signal the same pid a second time.
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }

  // A new connection to the bus (null when it cannot be had).
  GDBusConnection* connect() const {
    // The message-bus flag has GDBus say Hello, without which the daemon would not accept
    // `RequestName`. The caller owns the returned reference.
    return g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }

  // Makes `connection` the owner of `name`.
  static bool own(GDBusConnection* connection, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, nullptr);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
  }

 private:
  GPid pid_ = 0;
  std::string address_;
};

}  // namespace hw::test
