/*
 * Keeps one current light or dark value, fed from two sides: the settings portal over D-Bus and
 * the GTK theme. The constructor starts from the theme, then subscribes to the portal's signal and
 * asks for the present value; both answers arrive later on the main loop and go through
 * `fromScheme` to `set`, which reports real changes only. Once the portal has given a usable
 * value, `portal_` makes `themeChanged` a no-op. The D-Bus callbacks hold a bare pointer to the
 * watcher, so the destructor has to end both of them.
 */
#include "desktop/appearance.h"

#include <gtk/gtk.h>

#include <string>

namespace hw::desktop {

namespace {
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
}  // namespace

AppearanceWatcher::AppearanceWatcher(GDBusConnection* sessionBus,
                                     std::function<bool()> themePrefersDark,
                                     std::function<void(view::Appearance)> changed)
    : bus_(sessionBus ? G_DBUS_CONNECTION(g_object_ref(sessionBus)) : nullptr),
      themePrefersDark_(std::move(themePrefersDark)),
      changed_(std::move(changed)),
      cancellable_(g_cancellable_new()) {
  // Assigned directly and not through `set`, so `changed` does not run while the watcher is still
  // being constructed; the owner reads this first value from `current()`.
  if (themePrefersDark_ && themePrefersDark_()) current_ = view::Appearance::dark;
  if (!bus_) return;
  // Subscribed before the read, so a change that falls between the two is not missed. The
  // namespace is matched as the signal's first argument, which leaves the key to be checked in
  // `onSettingChanged`.
  subscription_ = g_dbus_connection_signal_subscribe(
      bus_, kPortal, kSettings, "SettingChanged", kPortalPath, kNamespace,
      G_DBUS_SIGNAL_FLAGS_NONE, onSettingChanged, this, nullptr);
  // Without a portal the call fails at once (no auto-start: nothing is launched for it).
  g_dbus_connection_call(bus_, kPortal, kPortalPath, kSettings, "Read",
                         g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, cancellable_, onRead, this);
}

AppearanceWatcher::~AppearanceWatcher() {
  // The pending read still completes after this, possibly when the watcher is gone. Cancelling
  // makes it finish with an error, and `onRead` then returns before it touches its `data` pointer.
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  if (bus_) {
    if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_object_unref(bus_);
  }
}

void AppearanceWatcher::set(view::Appearance appearance) {
  // A portal that confirms what the theme already said, or repeats a signal, causes no callback.
  if (appearance == current_) return;
  current_ = appearance;
  if (changed_) changed_(appearance);
}

void AppearanceWatcher::fromScheme(GVariant* value) {
  // Older portals wrap the value in one more variant.
  GVariant* inner = g_variant_ref(value);
  // The child is fetched with its own reference before the parent is released, so it stays valid.
  // A uint32 1 inside one extra variant takes one pass; a bare uint32 takes none.
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  // A value of another type changes nothing and leaves `portal_` false, so the theme goes on
  // deciding.
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
    portal_ = true;
    // 1: prefer dark; 2: prefer light; 0: no preference, where the theme decides.
    const guint32 scheme = g_variant_get_uint32(inner);
    if (scheme == 1) {
      set(view::Appearance::dark);
    } else if (scheme == 2) {
      set(view::Appearance::light);
    } else {
      set(themePrefersDark_ && themePrefersDark_() ? view::Appearance::dark
                                                   : view::Appearance::light);
    }
  }
  g_variant_unref(inner);
}

void AppearanceWatcher::onRead(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    // No portal, or it does not know the setting: the theme decides. (Cancelled: gone.)
    g_error_free(error);
    return;
  }
  auto* self = static_cast<AppearanceWatcher*>(data);
  GVariant* value = nullptr;
  // Takes off the reply's own variant and yields a new reference, which has to be released apart
  // from the reply.
  g_variant_get(reply, "(v)", &value);
  self->fromScheme(value);
  g_variant_unref(value);
  g_variant_unref(reply);
}

void AppearanceWatcher::onSettingChanged(GDBusConnection*, const gchar*, const gchar*,
                                         const gchar*, const gchar*, GVariant* parameters,
                                         gpointer data) {
  // `g_variant_get` requires a matching type; with other parameters the three pointers below would
  // not be filled in.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  // `&s` borrows both strings from `parameters`, so only `value` is released.
  g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
  if (std::string(space) == kNamespace && std::string(key) == kKey)
    static_cast<AppearanceWatcher*>(data)->fromScheme(value);
  g_variant_unref(value);
}

void AppearanceWatcher::themeChanged() {
  if (portal_) return;
  set(themePrefersDark_ && themePrefersDark_() ? view::Appearance::dark
                                               : view::Appearance::light);
}

bool gtkThemePrefersDark() {
  GtkSettings* settings = gtk_settings_get_default();
  // GTK has no default settings without a display; that counts as light.
  if (!settings) return false;
  gboolean preferDark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name",
               &theme, nullptr);
  const std::string name = theme ? theme : "";
  g_free(theme);
  auto endsWith = [&](const std::string& tail) {
    // The length test comes first because the subtraction is unsigned and would wrap for a name
    // shorter than the tail. "Adwaita-dark" has 12 characters and "-dark" 5, so the comparison
    // starts at 7.
    return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  };
  return preferDark || endsWith("-dark") || endsWith(":dark") || endsWith("-Dark");
}

}  // namespace hw::desktop
