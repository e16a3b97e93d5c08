// The desktop's light or dark preference, from a stand-in for the settings portal on a
// private session bus, else from the theme.

#include <gtest/gtest.h>

#include <vector>

#include "desktop/appearance.h"
#include "desktop/main_loop.h"
#include "desktop/private_bus.h"
#include "support/temp_dir.h"

namespace hw::desktop {
namespace {

using test::iterateFor;
using test::iterateUntil;

using view::Appearance;

// GDBus checks calls against these signatures before they reach onCall: Read takes two strings and
// returns one variant.
constexpr const char* kSettingsXml =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "</interface></node>";

// The settings portal with one setting: the colour scheme, answered as older portals do
// (a variant in a variant).
class FakePortal {
 public:
  // The object is registered before the name is owned, so whoever sees the name appear finds Read
  // already answering. The registration holds a bare pointer to this object, which must therefore
  // stay alive while calls can still arrive.
  FakePortal(const test::PrivateBus& bus, guint32 scheme) : scheme_(scheme) {
    connection_ = bus.connect();
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kSettingsXml, nullptr);
    static const GDBusInterfaceVTable vtable = {onCall, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop",
                                      info->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(info);
    test::PrivateBus::own(connection_, "org.freedesktop.portal.Desktop");
  }
  ~FakePortal() { g_object_unref(connection_); }

  // The new value is stored before the signal goes out, so a Read made in response agrees with it.
  // The signal wraps the number in one variant, where the reply to Read uses two.
  void change(guint32 scheme) {
    scheme_ = scheme;
    g_dbus_connection_emit_signal(
        connection_, nullptr, "/org/freedesktop/portal/desktop",
        "org.freedesktop.portal.Settings", "SettingChanged",
        g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                      g_variant_new_uint32(scheme)),
        nullptr);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }

 private:
  // Neither the method name nor its arguments are looked at: each call gets the current scheme.
  // The "(v)" format adds the outer variant around the inner one made here.
  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakePortal*>(data);
    g_dbus_method_invocation_return_value(
        invocation,
        g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(self->scheme_))));
  }

  GDBusConnection* connection_ = nullptr;
  guint32 scheme_;
};

TEST(Appearance, ThePortalDecidesAndItsChangesAreFollowed) {
  test::TempDir dir;
  test::PrivateBus bus(dir.path());
  if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon cannot run here";
  FakePortal portal(bus, 1);
  GDBusConnection* client = bus.connect();
  std::vector<Appearance> changes;
  {
    // The theme callback says "not dark", so the dark result awaited below can come only from the
    // portal's scheme 1.
    AppearanceWatcher watcher(client, [] { return false; },
                              [&](Appearance appearance) { changes.push_back(appearance); });
    // The fake portal answers from this same thread's main loop, so the test has to keep iterating
    // it; a blocking wait would hold up the reply.
    ASSERT_TRUE(iterateUntil([&] { return watcher.current() == Appearance::dark; }));
    portal.change(2);  // prefer light
    ASSERT_TRUE(iterateUntil([&] { return watcher.current() == Appearance::light; }));
    watcher.themeChanged();  // the portal has the say, not the theme
    EXPECT_EQ(watcher.current(), Appearance::light);
  }
  // The exact list also shows that themeChanged() reported nothing further.
  EXPECT_EQ(changes, (std::vector<Appearance>{Appearance::dark, Appearance::light}));
  g_object_unref(client);
}

TEST(Appearance, WithoutAPortalTheThemeDecides) {
  test::TempDir dir;
  test::PrivateBus bus(dir.path());
  if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon cannot run here";
  GDBusConnection* client = bus.connect();
  bool darkTheme = true;
  // The flag is captured by reference, so flipping it later changes what the watcher reads from
  // the theme.
  AppearanceWatcher watcher(client, [&] { return darkTheme; }, {});
  // No main loop has run since construction, so this answer comes from the theme alone.
  EXPECT_EQ(watcher.current(), Appearance::dark);
  iterateFor(300000);  // the portal's absence is learnt
  darkTheme = false;
  watcher.themeChanged();
  EXPECT_EQ(watcher.current(), Appearance::light);
  g_object_unref(client);
}

}  // namespace
}  // namespace hw::desktop
