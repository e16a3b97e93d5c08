/*
 * Finds a monitor's output name and remembers it on the GdkMonitor. On Wayland, outputName first
 * looks for a remembered name, then asks the compositor through an xdg-output manager that is
 * bound once per GdkDisplay, and falls back on the model when no name comes. Both lookups block
 * for a roundtrip, but on a private event queue, so no GDK handler runs in the middle of a call.
 */
#include "desktop/outputs.h"

#include <gdk/gdkwayland.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "xdg-output-unstable-v1-client-protocol.h"

namespace hw::desktop {

namespace {
constexpr const char* kDisplayKey = "heartwell-xdg-outputs";
constexpr const char* kMonitorKey = "heartwell-output-name";

// The display's xdg-output manager, bound on a queue of our own so that waiting for its
// answers never dispatches GDK's events.
struct XdgOutputs {
  wl_display* display = nullptr;
  wl_event_queue* queue = nullptr;
  wl_registry* registry = nullptr;
  zxdg_output_manager_v1* manager = nullptr;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version) {
  auto* outputs = static_cast<XdgOutputs*>(data);
  // Version 2 brought the name event.
  if (outputs->manager || std::strcmp(interface, zxdg_output_manager_v1_interface.name) != 0 ||
      version < 2)
    return;
  // Binds at most version 3, the newest the listener below covers: an offer of 2 gives 2, an offer
  // of 5 gives 3.
  outputs->manager = static_cast<zxdg_output_manager_v1*>(
      wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min(version, 3u)));
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

// Runs when the GdkDisplay drops its data. The proxies go before the queue they are attached to.
void freeOutputs(gpointer data) {
  auto* outputs = static_cast<XdgOutputs*>(data);
  if (outputs->manager) zxdg_output_manager_v1_destroy(outputs->manager);
  if (outputs->registry) wl_registry_destroy(outputs->registry);
  if (outputs->queue) wl_event_queue_destroy(outputs->queue);
  delete outputs;
}

XdgOutputs* outputsOf(GdkDisplay* display) {
  if (auto* known = static_cast<XdgOutputs*>(g_object_get_data(G_OBJECT(display), kDisplayKey)))
    return known;
  auto* outputs = new XdgOutputs;
  outputs->display = gdk_wayland_display_get_wl_display(display);
  outputs->queue = wl_display_create_queue(outputs->display);
  // Proxies inherit the queue of the proxy that creates them. Through the wrapper the registry,
  // then the manager and its outputs, land on our queue, while the wl_display itself stays on
  // GDK's.
  auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(outputs->display));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), outputs->queue);
  outputs->registry = wl_display_get_registry(wrapper);
  wl_proxy_wrapper_destroy(wrapper);
  wl_registry_add_listener(outputs->registry, &kRegistryListener, outputs);
  // The globals are announced during this roundtrip, so the manager is either bound afterwards or
  // stays null.
  wl_display_roundtrip_queue(outputs->display, outputs->queue);
  // Kept even without a manager, so a compositor that lacks one is not asked again.
  g_object_set_data_full(G_OBJECT(display), kDisplayKey, outputs, freeOutputs);
  return outputs;
}

void onPosition(void*, zxdg_output_v1*, int32_t, int32_t) {}
void onSize(void*, zxdg_output_v1*, int32_t, int32_t) {}
void onDone(void*, zxdg_output_v1*) {}
void onName(void* data, zxdg_output_v1*, const char* name) {
  // The string belongs to the event and is gone after the callback, hence the copy.
  if (name) *static_cast<std::string*>(data) = name;
}
void onDescription(void*, zxdg_output_v1*, const char*) {}
// libwayland aborts on an event whose handler is null, so the ignored events need their empty
// functions too.
const zxdg_output_v1_listener kOutputListener = {onPosition, onSize, onDone, onName, onDescription};

std::string modelOf(GdkMonitor* monitor) {
  const char* model = gdk_monitor_get_model(monitor);
  return model ? model : "";
}

std::string waylandName(GdkMonitor* monitor) {
  XdgOutputs* outputs = outputsOf(gdk_monitor_get_display(monitor));
  wl_output* output = gdk_wayland_monitor_get_wl_output(monitor);
  if (!outputs->manager || !output) return "";
  std::string name;
  zxdg_output_v1* xdgOutput = zxdg_output_manager_v1_get_xdg_output(outputs->manager, output);
  zxdg_output_v1_add_listener(xdgOutput, &kOutputListener, &name);
  // The compositor sends the name at once; this waits for it on our own queue only.
  wl_display_roundtrip_queue(outputs->display, outputs->queue);
  // The listener points at the local `name`, so the proxy must go before this function returns.
  zxdg_output_v1_destroy(xdgOutput);
  return name;
}
}  // namespace

std::string outputName(GdkMonitor* monitor) {
  if (!monitor) return "";
  if (!GDK_IS_WAYLAND_MONITOR(monitor)) return modelOf(monitor);
  if (const auto* known =
          static_cast<const std::string*>(g_object_get_data(G_OBJECT(monitor), kMonitorKey)))
    return *known;
  std::string name = waylandName(monitor);
  if (name.empty()) name = modelOf(monitor);
  // The fallback is remembered as well, even when empty, so the roundtrip is made once per
  // monitor.
  auto* kept = new std::string(name);
  g_object_set_data_full(G_OBJECT(monitor), kMonitorKey, kept,
                         [](gpointer data) { delete static_cast<std::string*>(data); });
  return name;
}

}  // namespace hw::desktop
