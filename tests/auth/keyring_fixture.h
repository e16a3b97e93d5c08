/*
 * Gives keychain tests a fixture on the real Secret Service client, with defaults kept in a
 * temporary folder. SetUp points the test environment at these members and clears the credential
 * items; the helpers then store and read items in either scope.
 */
#pragma once

#include <gtest/gtest.h>

#include "auth/keychain_manager.h"
#include "auth/services.h"
#include "keychain/secret_service_keychain.h"
#include "plist/plist_defaults_store.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace hw::test {

// A test env on the test keyring, with the app's credential items cleared before and
// after, and standard defaults in a temporary folder.
class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HW_REQUIRE_KEYRING();
    t.env.keychain = &keychain;
    t.env.defaults = &defaults;
    t.env.paths.configHome = dir.path();
    clearCredentials();
  }
  void TearDown() override {
    // GoogleTest calls TearDown even when SetUp ended early, so the variable is checked again
    // before the keyring is touched.
    if (std::getenv("HW_TEST_KEYRING")) clearCredentials();
  }

  // Asking by service alone matches local and shared items alike. A failed assertion here ends
  // only this helper, not the test that called it.
  void clearCredentials() {
    ASSERT_TRUE(
        keychain.remove(auth::kCredentialSchema, {{"service", auth::kKeychainService}}).ok());
  }
  void storeShared(const std::string& key, const std::string& value) {
    ASSERT_TRUE(keychain
                    .store(auth::kCredentialSchema,
                           auth::sharedItemAttributes(auth::kKeychainService,
                                                      auth::kKeychainAccessGroup, key),
                           "test", value)
                    .ok());
  }
  void storeLocal(const std::string& key, const std::string& value) {
    ASSERT_TRUE(keychain
                    .store(auth::kCredentialSchema,
                           auth::localItemAttributes(auth::kKeychainService, key), "test", value)
                    .ok());
  }
  std::optional<std::string> readShared(const std::string& key) {
    return keychain.read(
        auth::kCredentialSchema,
        auth::sharedItemAttributes(auth::kKeychainService, auth::kKeychainAccessGroup, key));
  }

  // `t` must come before `defaults`, which is initialised from its paths and files.
  TestEnv t;
  TempDir dir;
  keychain::SecretServiceKeychain keychain;
  plist::PlistDefaultsStore defaults{t.env.paths, t.files};
};

}  // namespace hw::test
