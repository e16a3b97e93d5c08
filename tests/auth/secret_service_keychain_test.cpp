/*
 * Exercises the real Secret Service client and the credential helpers built on it. Basic storing,
 * matching and removal use a test schema whose items share one suite attribute, so a single query
 * clears them. The later tests use the credential schema, with service or account names of their
 * own, and remove their items at the end.
 */
#include "keychain/secret_service_keychain.h"

#include <gtest/gtest.h>

#include "auth/keychain_wrapper.h"
#include "auth/services.h"
#include "support/process.h"

namespace hw::auth {
namespace {

using keychain::SecretAttributes;

class SecretServiceKeychainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HW_REQUIRE_KEYRING();
    // Clears what an interrupted earlier run may have left, as the first test expects to find
    // nothing.
    ASSERT_TRUE(keychain.remove(schema, {{"suite", "keychain-test"}}).ok());
  }
  void TearDown() override {
    // Runs even if SetUp ended early, hence the second look at the variable.
    if (std::getenv("HW_TEST_KEYRING")) (void)keychain.remove(schema, {{"suite", "keychain-test"}});
  }

  const std::string schema = "org.heartwell.Test";
  // Each item carries the suite attribute that SetUp and TearDown remove by; an item without it
  // would outlive the test.
  SecretAttributes item(const std::string& account, const std::string& scope = "one") {
    return {{"suite", "keychain-test"}, {"account", account}, {"scope", scope}};
  }
  keychain::SecretServiceKeychain keychain;
};

TEST_F(SecretServiceKeychainTest, StoresReplacesReadsAndRemoves) {
  EXPECT_EQ(keychain.read(schema, item("a")), std::nullopt);
  EXPECT_TRUE(keychain.store(schema, item("a"), "label", "first").ok());
  EXPECT_EQ(keychain.read(schema, item("a")), "first");
  EXPECT_TRUE(keychain.store(schema, item("a"), "label", "second").ok());
  EXPECT_EQ(keychain.read(schema, item("a")), "second");
  // Bytes come back as stored, including ones that are not text.
  const std::string binary("\x00\xff\xfe", 3);
  // The value was built with an explicit length of 3, because its first byte is zero and would
  // otherwise end the string at once.
  EXPECT_TRUE(keychain.store(schema, item("b"), "label", binary).ok());
  EXPECT_EQ(keychain.read(schema, item("b")), binary);
  EXPECT_TRUE(keychain.remove(schema, item("a")).ok());
  EXPECT_EQ(keychain.read(schema, item("a")), std::nullopt);
  // Removing "a" must leave "b" alone: they share suite and scope, and only the account differs.
  EXPECT_EQ(keychain.read(schema, item("b")), binary);
  EXPECT_TRUE(keychain.remove(schema, item("a")).ok()) << "removing nothing is not an error";
}

TEST_F(SecretServiceKeychainTest, SchemaNameTakesPartInMatching) {
  EXPECT_TRUE(keychain.store(schema, item("a"), "label", "value").ok());
  // The attributes are identical here, so only the schema name can keep the item from matching.
  EXPECT_EQ(keychain.read("org.heartwell.Other", item("a")), std::nullopt);
}

// A local and a shared item of the same account live side by side: neither a write nor
// a delete of one touches the other, although the store matches on attribute subsets.
TEST_F(SecretServiceKeychainTest, LocalAndSharedItemsNeverTouchEachOther) {
  HW_REQUIRE_KEYRING();
  const std::string service = "org.heartwell.test-service";
  // Both sets carry the same service and account; what else they hold must keep either one from
  // being a subset of the other.
  const auto shared = sharedItemAttributes(service, "GROUP.test", "KeychainEmailKey");
  const auto local = localItemAttributes(service, "KeychainEmailKey");
  (void)keychain.remove(kCredentialSchema, {{"service", service}});

  EXPECT_TRUE(keychain.store(kCredentialSchema, local, "l", "local@example.com").ok());
  EXPECT_TRUE(keychain.store(kCredentialSchema, shared, "s", "shared@example.com").ok());
  EXPECT_EQ(keychain.read(kCredentialSchema, local), "local@example.com");
  EXPECT_EQ(keychain.read(kCredentialSchema, shared), "shared@example.com");

  // A second write to the local item has to replace its value without landing on the shared one;
  // the read after the removal shows both, as it expects local2.
  EXPECT_TRUE(keychain.store(kCredentialSchema, local, "l", "local2@example.com").ok());
  EXPECT_EQ(keychain.read(kCredentialSchema, shared), "shared@example.com");
  EXPECT_TRUE(keychain.remove(kCredentialSchema, shared).ok());
  EXPECT_EQ(keychain.read(kCredentialSchema, local), "local2@example.com");
  (void)keychain.remove(kCredentialSchema, {{"service", service}});
}

// What the README tells users to run must be what the widget reads.
TEST_F(SecretServiceKeychainTest, ReadsItemsStoredWithSecretTool) {
  const std::string service = "org.heartwell.test-secret-tool";
  // The tool takes the secret from standard input, which runProcess closes after writing. The
  // attributes are spelled out by hand so that a change in the names the wrapper queries makes
  // this test fail.
  auto stored =
      test::runProcess({"/usr/bin/secret-tool", "store", "--label=test", "xdg:schema",
                        kCredentialSchema, "service", service, "account", "KeychainPasswordKey",
                        "scope", "shared", "accessGroup", kKeychainAccessGroup},
                       {}, "p\xc3\xa4ss word");
  ASSERT_EQ(stored.exitCode, 0) << stored.output;
  KeychainWrapper wrapper(&keychain, service, kKeychainAccessGroup);
  EXPECT_EQ(wrapper.string("KeychainPasswordKey"), "p\xc3\xa4ss word");
  // The same service and account under another access group must not match.
  EXPECT_EQ(KeychainWrapper(&keychain, service, "OTHER.group").string("KeychainPasswordKey"),
            std::nullopt);
  (void)keychain.remove(kCredentialSchema, {{"service", service}});
}

TEST_F(SecretServiceKeychainTest, WrapperTextAndLocalReadTreatBadUtf8Differently) {
  const std::string service = kKeychainService;
  // The local read takes no service name, so the app's own service is used and this key keeps the
  // item apart. The cleanup names the account as well, which spares other items of that service.
  const std::string key = "org.heartwell.test.BadText";
  ASSERT_TRUE(keychain
                  .store(kCredentialSchema,
                         sharedItemAttributes(service, kKeychainAccessGroup, key), "s", "ab\xff")
                  .ok());
  ASSERT_TRUE(
      keychain.store(kCredentialSchema, localItemAttributes(service, key), "l", "ab\xff").ok());
  // The byte 0xff is never valid in UTF-8. The wrapper gives up the whole value, while the local
  // read keeps "ab" and puts the three-byte replacement character U+FFFD in place of the bad byte.
  EXPECT_EQ(KeychainWrapper(&keychain, service, kKeychainAccessGroup).string(key), std::nullopt);
  EXPECT_EQ(readLocalKeychainItem(&keychain, key), "ab\xEF\xBF\xBD");
  (void)keychain.remove(kCredentialSchema, {{"service", service}, {"account", key}});
}

}  // namespace
}  // namespace hw::auth
