// The machine's changes the desktop widget reloads after: a resume announced by logind on
// the system bus (here a private bus with a stand-in for logind) and a replaced zone file.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "desktop/main_loop.h"
#include "desktop/private_bus.h"
#include "desktop/system_events.h"
#include "support/temp_dir.h"

namespace hw::desktop {
namespace {

using test::iterateFor;
using test::iterateUntil;

TEST(SystemEvents, AResumeAnnouncedByLogindReloads) {
  test::TempDir dir;
  test::PrivateBus bus(dir.path());
  if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon cannot run here";
  g_setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), TRUE);

  // logind's stand-in owns its name on that bus.
  GDBusConnection* logind = bus.connect();
  ASSERT_TRUE(logind);
  ASSERT_TRUE(test::PrivateBus::own(logind, "org.freedesktop.login1"));

  std::vector<std::string> reloads;
  {
    SystemEvents events({[&](const std::string& why) { reloads.push_back(why); }, {}},
                        dir.path() / "localtime");
    // Subscribed once the bus has come: what logind says from then on is heard.
    auto emit = [&](bool sleeping) {
      g_dbus_connection_emit_signal(logind, nullptr, "/org/freedesktop/login1",
                                    "org.freedesktop.login1.Manager", "PrepareForSleep",
                                    g_variant_new("(b)", sleeping), nullptr);
      g_dbus_connection_flush_sync(logind, nullptr, nullptr);
    };
    ASSERT_TRUE(iterateUntil([&] {
      emit(false);
      g_usleep(20000);
      g_main_context_iteration(nullptr, FALSE);
      return !reloads.empty();
    }));
    EXPECT_EQ(reloads.front(), "resume");
    reloads.clear();
    emit(true);  // going to sleep: nothing yet
    iterateFor(300000);
    EXPECT_TRUE(reloads.empty());
  }
  g_object_unref(logind);
  g_unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST(SystemEvents, AReplacedZoneFileReloadsInTheNewZone) {
  test::TempDir dir;
  const auto zone = dir.path() / "localtime";
  std::filesystem::create_symlink("/usr/share/zoneinfo/UTC", zone);
  int zoneChanges = 0;
  std::vector<std::string> reloads;
  SystemEvents events({[&](const std::string& why) { reloads.push_back(why); },
                       [&] { ++zoneChanges; }},
                      zone);
  // As timedatectl does it: a new link renamed over the old one.
  std::filesystem::create_symlink("/usr/share/zoneinfo/Europe/Berlin", dir.path() / "new");
  std::filesystem::rename(dir.path() / "new", zone);
  ASSERT_TRUE(iterateUntil([&] { return !reloads.empty(); }));
  EXPECT_EQ(reloads.front(), "time zone");
  EXPECT_GE(zoneChanges, 1);
}

}  // namespace
}  // namespace hw::desktop
