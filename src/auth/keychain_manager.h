#pragma once

#include <optional>
#include <string>

#include "auth/keychain_wrapper.h"
#include "env/env.h"

namespace hw::auth {

inline constexpr const char* kKeychainEmailKey = "KeychainEmailKey";
inline constexpr const char* kKeychainPasswordKey = "KeychainPasswordKey";
inline constexpr const char* kKeychainFacebookKey = "KeychainFacebookKey";
inline constexpr const char* kKeychainFacebookTokenKey = "KeychainFacebookTokenKey";
// In the running bundle's standard defaults: set once the app has copied its local items.
inline constexpr const char* kUsingSharedKeychainKey = "UsingSharedKeychain";

// The e-mail sign-in stored by the app. Holds a password: never print it.
struct EmailCredentials {
  std::string email;
  std::string password;
  friend bool operator==(const EmailCredentials&, const EmailCredentials&) = default;
};

// The one reader of the credentials the app keeps in the shared keychain group. Making it
// runs the one-time copy of the app's local items into the shared group, which happens only
// in the app's own process.
class KeychainManager {
 public:
  // Uses the env's keychain, defaults, console and running bundle identifier.
  explicit KeychainManager(env::Env& env);
  KeychainManager(const KeychainManager&) = delete;
  KeychainManager& operator=(const KeychainManager&) = delete;

  // The process's instance on the production wiring, made (and migrated) on first use
  // (in app/).
  static KeychainManager& shared();

  // The stored e-mail and password; nothing unless both are stored (empty texts count).
  std::optional<EmailCredentials> emailCredentials() const;
  // An e-mail pair, or both Facebook items, are stored.
  bool hasStoredCredentials() const;
  // The text reads of the Facebook items.
  std::optional<std::string> facebookKey() const;
  std::optional<std::string> facebookToken() const;

  const KeychainWrapper& keychain() const { return keychain_; }
  const std::string& currentNonce() const { return currentNonce_; }

 private:
  KeychainWrapper migrateToSharedKeychain();

  env::Env& env_;
  std::string currentNonce_;
  KeychainWrapper keychain_;
};

}  // namespace hw::auth
