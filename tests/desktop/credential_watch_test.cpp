// The keyring watch on a bus of the test's own: the Secret Service's item signals from the
// owner of its name, and nothing else, tell the widget to read its credentials again, once
// for a burst.

#include "desktop/credential_watch.h"

#include <gtest/gtest.h>

#include "desktop/main_loop.h"
#include "desktop/private_bus.h"
#include "support/temp_dir.h"

namespace hw::desktop {
namespace {

using namespace std::chrono_literals;

void emit(GDBusConnection* from, const char* interface, const char* member) {
  const bool item = std::string_view(member).starts_with("Item");
  GError* error = nullptr;
  g_dbus_connection_emit_signal(
      from, nullptr, "/org/freedesktop/secrets/collection/login", interface, member,
      g_variant_new("(o)", item ? "/org/freedesktop/secrets/collection/login/7"
                                : "/org/freedesktop/secrets/collection/login"),
      &error);
  ASSERT_EQ(error, nullptr);
  g_dbus_connection_flush_sync(from, nullptr, nullptr);
}

TEST(CredentialWatch, ItemSignalsOfTheSecretServiceAreToldOncePerBurst) {
  test::TempDir dir;
  test::PrivateBus bus(dir.path());
  if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon cannot run here";
  GDBusConnection* widget = bus.connect();
  GDBusConnection* service = bus.connect();
  GDBusConnection* stranger = bus.connect();
  ASSERT_TRUE(widget && service && stranger);
  ASSERT_TRUE(test::PrivateBus::own(service, "org.freedesktop.secrets"));

  int told = 0;
  CredentialWatch watch(
      widget, [&] { ++told; }, 50ms);
  test::iterateFor(100000);  // the match rules reach the bus

  // A store writes an item or two: one call.
  emit(service, "org.freedesktop.Secret.Collection", "ItemCreated");
  emit(service, "org.freedesktop.Secret.Collection", "ItemChanged");
  EXPECT_TRUE(test::iterateUntil([&] { return told == 1; }));
  test::iterateFor(150000);
  EXPECT_EQ(told, 1);

  struct Case {
    const char* what;
    GDBusConnection* from;
    const char* interface;
    const char* member;
    int calls;
  };
  for (const Case& c :
       {Case{"a deletion", service, "org.freedesktop.Secret.Collection", "ItemDeleted", 1},
        Case{"a collection gone", service, "org.freedesktop.Secret.Service", "CollectionDeleted",
             1},
        Case{"another sender", stranger, "org.freedesktop.Secret.Collection", "ItemDeleted", 0},
        Case{"another signal", service, "org.freedesktop.Secret.Prompt", "Completed", 0}}) {
    SCOPED_TRACE(c.what);
    told = 0;
    emit(c.from, c.interface, c.member);
    if (c.calls) {
      EXPECT_TRUE(test::iterateUntil([&] { return told == c.calls; }));
    }
    test::iterateFor(150000);
    EXPECT_EQ(told, c.calls);
  }
  g_object_unref(stranger);
  g_object_unref(service);
  g_object_unref(widget);
}

}  // namespace
}  // namespace hw::desktop
