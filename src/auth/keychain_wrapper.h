#pragma once

#include <optional>
#include <string>

#include "keychain/keychain.h"

namespace hw::auth {

// How the app's credentials sit in the keychain: one schema, string attributes `service`,
// `account` (the key name), `scope` ("shared" or "local") and, on shared items,
// `accessGroup`; the secret is the value's UTF-8 text. The app and users write this
// layout, so it never changes.
inline constexpr const char* kCredentialSchema = "com.lanternfold.vela.Credential";
inline constexpr const char* kKeychainService = "com.lanternfold.vela";
inline constexpr const char* kKeychainAccessGroup = "K7TZ4MP2XD.com.lanternfold.vela";
inline constexpr const char* kSharedScope = "shared";
inline constexpr const char* kLocalScope = "local";

// Every lookup, replace and delete names the scope: the Secret Service matches on a
// subset of the attributes, and a local item must never stand in for a shared one or be
// replaced by one.
keychain::SecretAttributes sharedItemAttributes(const std::string& service,
                                                const std::string& accessGroup,
                                                const std::string& key);
keychain::SecretAttributes localItemAttributes(const std::string& service, const std::string& key);

// Texts stored per key for one service in one access group (the shared items).
class KeychainWrapper {
 public:
  KeychainWrapper(keychain::Keychain* keychain, std::string service, std::string accessGroup);

  // The text stored for `key`; nothing when there is no item, it cannot be read, or it is
  // not UTF-8 text. Errors are not reported.
  std::optional<std::string> string(const std::string& key) const;

  // Stores `value` for `key`, replacing an item that exists.
  env::Status set(const std::string& value, const std::string& key) const;

  // Deletes the item stored for `key`; none stored is not an error.
  env::Status remove(const std::string& key) const;

  const std::string& service() const { return service_; }
  const std::string& accessGroup() const { return accessGroup_; }

 private:
  keychain::Keychain* keychain_;
  std::string service_;
  std::string accessGroup_;
};

// The app's earlier item for `key`, stored without an access group: its data as text, with
// invalid UTF-8 sequences replaced by U+FFFD; nothing when missing or unreadable.
std::optional<std::string> readLocalKeychainItem(keychain::Keychain* keychain,
                                                 const std::string& key);

}  // namespace hw::auth
