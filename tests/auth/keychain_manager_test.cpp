/*
 * Checks the credential manager against a real test keyring. Constructing a KeychainManager runs
 * the migration from local to shared items, so the first test sets up the keyring, bundle and
 * flag, constructs one, then compares console lines, shared items and flag. The second stores
 * items directly and asks what the manager reports as credentials.
 */
#include "auth/keychain_manager.h"

#include <gtest/gtest.h>

#include "auth/keyring_fixture.h"

namespace hw::auth {
namespace {

const std::string kCopying = "Copying credentials from local keychain to shared keychain...";
std::string migrated(int n) {
  return std::to_string(n) + " items migrated from the local keychain to shared keychain.";
}

// One starting state and its expected outcome: `local` is stored before the manager is
// constructed, and `sharedAfter` lists the shared items that must exist afterwards.
struct MigrationCase {
  std::string name;
  std::string bundle;
  bool flagBefore;
  std::map<std::string, std::string> local;
  std::vector<std::string> lines;
  std::map<std::string, std::string> sharedAfter;
  bool flagAfter;
};

class Migration : public test::KeyringTest {};

TEST_F(Migration, CopiesLocalItemsOnlyInTheAppAndOnlyOnce) {
  const std::map<std::string, std::string> emailPair{{kKeychainEmailKey, "a@example.com"},
                                                     {kKeychainPasswordKey, "pw"}};
  // The printed count is of items copied, not of items found: the last case has two local items
  // but expects 1, as the Facebook token is left behind. The flag still ends up set there. The
  // first case shows that the widget's bundle copies nothing and leaves the flag unset.
  const std::vector<MigrationCase> cases = {
      {"extension", env::kWidgetBundleId, false, emailPair, {migrated(0)}, {}, false},
      {"app", env::kAppBundleId, false, emailPair, {kCopying, migrated(2)}, emailPair, true},
      {"app, already migrated", env::kAppBundleId, true, emailPair, {migrated(0)}, {}, true},
      {"app, Facebook token stays local",
       env::kAppBundleId,
       false,
       {{kKeychainFacebookKey, "fb"}, {kKeychainFacebookTokenKey, "token"}},
       {kCopying, migrated(1)},
       {{kKeychainFacebookKey, "fb"}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearCredentials();
    // The defaults live in this folder, so removing it keeps a flag set by one case from
    // suppressing the copy in the next.
    std::filesystem::remove_all(dir.path());
    t.console.clear();
    t.env.paths.bundleIdentifier = c.bundle;
    if (c.flagBefore) {
      ASSERT_TRUE(defaults.setBool(kUsingSharedKeychainKey, true));
    }
    for (const auto& [key, value] : c.local) storeLocal(key, value);

    // The constructor does the migration, so everything above must be in place by now.
    KeychainManager manager(t.env);

    EXPECT_EQ(t.console.lines(), c.lines);
    for (const char* key : {kKeychainEmailKey, kKeychainPasswordKey, kKeychainFacebookKey,
                            kKeychainFacebookTokenKey}) {
      // A key missing from sharedAfter must read as nullopt, which catches items copied by mistake
      // as well as those not copied.
      auto expected =
          c.sharedAfter.count(key) ? std::optional(c.sharedAfter.at(key)) : std::nullopt;
      EXPECT_EQ(readShared(key), expected) << key;
    }
    EXPECT_EQ(defaults.boolForKey(kUsingSharedKeychainKey), c.flagAfter);
    // The extension must not even create its defaults file; an unset flag alone would not show
    // that.
    if (c.bundle == env::kWidgetBundleId) {
      EXPECT_FALSE(std::filesystem::exists(t.env.paths.defaultsFile(c.bundle)));
    }
    // Local items are never changed or removed.
    for (const auto& [key, value] : c.local) {
      EXPECT_EQ(readLocalKeychainItem(&keychain, key), value) << key;
    }
  }
}

// `email` and `hasStored` are separate because a Facebook pair counts as stored credentials while
// giving no e-mail credentials.
struct CredentialsCase {
  std::string name;
  std::map<std::string, std::string> shared;
  std::optional<EmailCredentials> email;
  bool hasStored;
};

class Credentials : public test::KeyringTest {};

TEST_F(Credentials, ReadFromTheSharedGroupOnly) {
  // Presence decides, not content: two empty strings make a full e-mail pair, while a single item
  // of either pair counts for nothing.
  const std::vector<CredentialsCase> cases = {
      {"nothing", {}, std::nullopt, false},
      {"e-mail only", {{kKeychainEmailKey, "a@example.com"}}, std::nullopt, false},
      {"e-mail and password",
       {{kKeychainEmailKey, "a@example.com"}, {kKeychainPasswordKey, "pw"}},
       EmailCredentials{"a@example.com", "pw"},
       true},
      {"empty texts count",
       {{kKeychainEmailKey, ""}, {kKeychainPasswordKey, ""}},
       EmailCredentials{"", ""},
       true},
      {"Facebook key without token", {{kKeychainFacebookKey, "fb"}}, std::nullopt, false},
      {"Facebook token without key", {{kKeychainFacebookTokenKey, "t"}}, std::nullopt, false},
      {"Facebook pair",
       {{kKeychainFacebookKey, "fb"}, {kKeychainFacebookTokenKey, "t"}},
       std::nullopt,
       true},
      {"e-mail only plus Facebook pair",
       {{kKeychainEmailKey, "a@example.com"},
        {kKeychainFacebookKey, "fb"},
        {kKeychainFacebookTokenKey, "t"}},
       std::nullopt,
       true},
  };
  // Constructed once, before any case stores its items, so the expectations hold only if the
  // manager reads the keychain at each call.
  KeychainManager manager(t.env);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearCredentials();
    for (const auto& [key, value] : c.shared) storeShared(key, value);
    EXPECT_EQ(manager.emailCredentials(), c.email);
    EXPECT_EQ(manager.hasStoredCredentials(), c.hasStored);
  }
  // Items of the local scope alone are not credentials.
  clearCredentials();
  // Stored after the manager was constructed, so no migration can have copied them to the shared
  // group.
  storeLocal(kKeychainEmailKey, "a@example.com");
  storeLocal(kKeychainPasswordKey, "pw");
  EXPECT_EQ(manager.emailCredentials(), std::nullopt);
  EXPECT_FALSE(manager.hasStoredCredentials());
  storeShared(kKeychainFacebookKey, "fb");
  storeShared(kKeychainFacebookTokenKey, "token");
  EXPECT_EQ(manager.facebookKey(), "fb");
  EXPECT_EQ(manager.facebookToken(), "token");
}

}  // namespace
}  // namespace hw::auth
