/*
 * Settles how the widget reaches the screen, then answers questions about monitors and other
 * windows. The backend choice reads the environment and asks the compositor over a short-lived
 * Wayland connection of its own, because GDK has no display yet at that point and its allowed
 * backends count only until it opens one. The monitor and window queries work on the display
 * opened afterwards. One flag links the two OpenGL functions: a GDK_GL value put in here is
 * removed again for launched programs, while an inherited one passes through.
 */
#include "desktop/window_system.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <memory>

#include "desktop/outputs.h"

namespace hw::desktop {

namespace {
struct RegistryProbe {
  bool layerShell = false;
};

// Runs inside the roundtrip below, for each global the compositor announces; data is the probe
// given to wl_registry_add_listener.
void onGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0)
    static_cast<RegistryProbe*>(data)->layerShell = true;
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

// Whether the Wayland compositor named by the environment offers layer-shell; false when
// there is none to connect to.
bool compositorHasLayerShell(bool& connected) {
  // Lets the caller tell "no compositor reached" from "compositor without layer-shell", since both
  // return false.
  connected = false;
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return false;
  connected = true;
  RegistryProbe probe;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &probe);
  // Blocks until the compositor has answered the registry request, so the initial globals have all
  // passed through onGlobal before the probe is read. If it fails, layerShell keeps what was seen
  // so far.
  wl_display_roundtrip(display);
  // The registry proxy belongs to the connection, so it goes before the disconnect.
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return probe.layerShell;
}

// An empty variable counts as unset.
bool set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Whether drawWithoutOpenGl set GDK_GL: written once in main before any thread starts.
bool openGlTurnedOff = false;
}  // namespace

void drawWithoutOpenGl() {
  // Here even an empty GDK_GL counts as the user's choice, unlike in set(), and leaves the flag
  // false.
  if (std::getenv("GDK_GL")) return;
  openGlTurnedOff = g_setenv("GDK_GL", "disable", FALSE);
}

void launchWithOwnEnvironment(GAppLaunchContext* context) {
  if (openGlTurnedOff) g_app_launch_context_unsetenv(context, "GDK_GL");
}

BackendChoice chooseBackend() {
  BackendChoice choice;
  if (set("GDK_BACKEND")) {
    // The user's choice; layer-shell is used if that turns out to be Wayland with it.
    bool connected = false;
    const char* backend = std::getenv("GDK_BACKEND");
    // Only the start is compared: "wayland,x11" leads to the probe, "x11,wayland" does not. GDK's
    // backends stay as the user gave them either way.
    if (std::strncmp(backend, "wayland", 7) == 0) choice.layerShell = compositorHasLayerShell(connected);
    return choice;
  }
  if (!set("WAYLAND_DISPLAY")) return choice;
  bool connected = false;
  if (compositorHasLayerShell(connected)) {
    choice.layerShell = true;
    gdk_set_allowed_backends("wayland");
    return choice;
  }
  // WAYLAND_DISPLAY was set but nothing answered, so GDK is left to pick a backend by itself.
  if (!connected) return choice;
  if (set("DISPLAY")) {
    gdk_set_allowed_backends("x11");
    choice.note =
        "this Wayland compositor offers no layer-shell (GNOME does not); the widget runs "
        "through XWayland, kept below other windows and on all workspaces";
  } else {
    choice.note =
        "this Wayland compositor offers no layer-shell and there is no XWayland display; the "
        "widget is an ordinary window that other windows may cover";
  }
  return choice;
}

std::string connectorOf(GdkMonitor* monitor) { return outputName(monitor); }

std::vector<MonitorInfo> monitorsOf(GdkDisplay* display, std::vector<GdkMonitor*>* handles) {
  std::vector<MonitorInfo> monitors;
  // Emptied first and filled only next to monitors, so that index i means the same monitor in both
  // lists.
  if (handles) handles->clear();
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (!monitor) continue;
    GdkRectangle geometry;
    GdkRectangle workarea;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &workarea);
    // Monitors without an area are left out of both lists, so an index in the result may differ
    // from GDK's own monitor number.
    if (geometry.width <= 0 || geometry.height <= 0) continue;
    monitors.push_back(MonitorInfo{connectorOf(monitor),
                                   {geometry.x, geometry.y, geometry.width, geometry.height},
                                   {workarea.x, workarea.y, workarea.width, workarea.height},
                                   gdk_monitor_is_primary(monitor) != FALSE});
    if (handles) handles->push_back(monitor);
  }
  // A display that names no primary monitor: the first one is.
  bool anyPrimary = false;
  for (const auto& m : monitors) anyPrimary = anyPrimary || m.primary;
  if (!anyPrimary && !monitors.empty()) monitors.front().primary = true;
  return monitors;
}

// The first match wins, and null means no monitor has that name now. The pointer is GDK's own and
// is not to be released by the caller.
GdkMonitor* monitorNamed(GdkDisplay* display, const std::string& connector) {
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor && connectorOf(monitor) == connector) return monitor;
  }
  return nullptr;
}

bool isX11(GdkDisplay* display) { return GDK_IS_X11_DISPLAY(display); }

bool otherDesktopWindowPresent(GdkDisplay* display) {
  if (!isX11(display)) return false;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const Window root = DefaultRootWindow(xdisplay);
  const Atom clientList = gdk_x11_get_xatom_by_name_for_display(display, "_NET_CLIENT_LIST");
  const Atom windowType = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_WINDOW_TYPE");
  const Atom desktopType =
      gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_WINDOW_TYPE_DESKTOP");
  const pid_t ownPid = getpid();
  const Atom pidAtom = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_PID");

  // Reads up to 4096 32-bit items of a property. A non-null result must be released with XFree by
  // the caller; a missing property, another type or a failed request gives null and a count of 0.
  auto property = [&](Window window, Atom name, Atom type, unsigned long& count) -> unsigned char* {
    Atom actualType = None;
    int format = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    count = 0;
    gdk_x11_display_error_trap_push(display);  // a window may go away while we look
    const int status = XGetWindowProperty(xdisplay, window, name, 0, 4096, False, type,
                                          &actualType, &format, &count, &remaining, &data);
    gdk_x11_display_error_trap_pop_ignored(display);
    if (status != Success || actualType != type || format != 32) {
      if (data) XFree(data);
      count = 0;
      return nullptr;
    }
    return data;
  };

  unsigned long windows = 0;
  unsigned char* list = property(root, clientList, XA_WINDOW, windows);
  bool found = false;
  for (unsigned long i = 0; list && i < windows && !found; ++i) {
    // Xlib hands out format 32 items as an array of longs, 8 bytes each on 64-bit Linux, which is
    // why the bytes are cast to Window, Atom or unsigned long and not to a 32-bit type.
    const Window window = reinterpret_cast<Window*>(list)[i];
    unsigned long pids = 0;
    unsigned char* pid = property(window, pidAtom, XA_CARDINAL, pids);
    // A window that states no process id is not taken for ours and is still examined.
    const bool ours = pid && pids == 1 && static_cast<pid_t>(reinterpret_cast<unsigned long*>(pid)[0]) == ownPid;
    if (pid) XFree(pid);
    if (ours) continue;
    unsigned long types = 0;
    unsigned char* typeList = property(window, windowType, XA_ATOM, types);
    // The type property is a list in order of preference; the desktop type counts at any position
    // in it.
    for (unsigned long t = 0; typeList && t < types; ++t)
      if (reinterpret_cast<Atom*>(typeList)[t] == desktopType) found = true;
    if (typeList) XFree(typeList);
  }
  if (list) XFree(list);
  return found;
}

}  // namespace hw::desktop
