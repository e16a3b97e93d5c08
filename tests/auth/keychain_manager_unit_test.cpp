// The migration's failure paths and ordering, on an in-memory keychain that can refuse
// writes. The real keyring's behaviour is covered in keychain_manager_test.cpp.
#include <gtest/gtest.h>

#include "auth/fake_keychain.h"
#include "auth/keychain_manager.h"
#include "plist/plist_defaults_store.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace hw::auth {
namespace {

// Counts accesses to the defaults. It reports each flag as false, so code that did consult it
// would see a migration still to be done.
class SpyDefaults final : public plist::DefaultsStore {
 public:
  bool boolForKey(const std::string&) override {
    ++reads;
    return false;
  }
  bool setBool(const std::string&, bool) override {
    ++writes;
    return true;
  }
  int reads = 0, writes = 0;
};

// Sets up an app launch with two local items waiting to be migrated. The two seeding stores are
// counted by the fake keychain too, so tests compare against a count taken afterwards. `t` has to
// stay declared before `defaults`, which is initialised from its members.
class KeychainManagerUnitTest : public ::testing::Test {
 protected:
  KeychainManagerUnitTest() {
    t.env.keychain = &keychain;
    t.env.paths.configHome = dir.path();
    t.env.defaults = &defaults;
    t.env.paths.bundleIdentifier = env::kAppBundleId;
    for (const char* key : {kKeychainEmailKey, kKeychainPasswordKey})
      (void)keychain.store(kCredentialSchema, localItemAttributes(kKeychainService, key), "",
                           "value");
  }
  test::TestEnv t;
  test::TempDir dir;
  test::FakeKeychain keychain;
  plist::PlistDefaultsStore defaults{t.env.paths, t.files};
};

// The hook is installed after the seeding, so it sees only the manager's writes: one for the
// e-mail, one for the password. Reading the flag inside it is possible because that goes to the
// defaults and not back into the locked keychain.
TEST_F(KeychainManagerUnitTest, FlagIsSetBeforeTheFirstWrite) {
  std::vector<bool> flagAtStore;
  keychain.onStore = [&] { flagAtStore.push_back(defaults.boolForKey(kUsingSharedKeychainKey)); };
  KeychainManager manager(t.env);
  EXPECT_EQ(flagAtStore, (std::vector<bool>{true, true}));
}

TEST_F(KeychainManagerUnitTest, FailedWriteStopsTheCopyAndTheFlagStays) {
  keychain.failStores(true);
  // Two at this point, from the seeding; the refused write makes it three, and a second attempt
  // would make it four.
  const int before = keychain.stores();
  KeychainManager manager(t.env);
  EXPECT_EQ(keychain.stores() - before, 1) << "the remaining pairs are not written";
  EXPECT_EQ(t.console.lines(), (std::vector<std::string>{
                                   "Copying credentials from local keychain to shared keychain...",
                                   "KeychainError: the store is read-only"}));
  EXPECT_TRUE(defaults.boolForKey(kUsingSharedKeychainKey));

  // The next launch does not try again.
  keychain.failStores(false);
  t.console.clear();
  // Writes would succeed now, so only the flag left by the failed run can explain the zero count
  // and the missing credentials.
  KeychainManager again(t.env);
  EXPECT_EQ(
      t.console.lines(),
      (std::vector<std::string>{"0 items migrated from the local keychain to shared keychain."}));
  EXPECT_EQ(again.emailCredentials(), std::nullopt);
}

TEST_F(KeychainManagerUnitTest, ExtensionNeitherReadsNorWritesTheFlag) {
  SpyDefaults spy;
  t.env.defaults = &spy;
  t.env.paths.bundleIdentifier = env::kWidgetBundleId;
  KeychainManager manager(t.env);
  EXPECT_EQ(spy.reads + spy.writes, 0);
  // An empty bundle identifier must behave like the extension's, not like the app's.
  t.env.paths.bundleIdentifier = "";
  KeychainManager noBundle(t.env);
  EXPECT_EQ(spy.reads + spy.writes, 0);
  EXPECT_EQ(t.console.lines(),
            (std::vector<std::string>(
                2, "0 items migrated from the local keychain to shared keychain.")));
}

}  // namespace
}  // namespace hw::auth
