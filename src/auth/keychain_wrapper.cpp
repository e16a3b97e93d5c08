/*
 * Reads, writes and deletes credential texts, finding each item by a set of attributes. The two
 * attribute builders keep shared and local items apart, and every keychain call here goes through
 * one of them.
 */
#include "auth/keychain_wrapper.h"

#include "auth/utf8.h"

namespace hw::auth {

keychain::SecretAttributes sharedItemAttributes(const std::string& service,
                                                const std::string& accessGroup,
                                                const std::string& key) {
  return {{"service", service},
          {"account", key},
          {"scope", kSharedScope},
          {"accessGroup", accessGroup}};
}

// Has no accessGroup entry; the scope is what tells such an item from a shared one.
keychain::SecretAttributes localItemAttributes(const std::string& service, const std::string& key) {
  return {{"service", service}, {"account", key}, {"scope", kLocalScope}};
}

KeychainWrapper::KeychainWrapper(keychain::Keychain* keychain, std::string service,
                                 std::string accessGroup)
    : keychain_(keychain), service_(std::move(service)), accessGroup_(std::move(accessGroup)) {}

std::optional<std::string> KeychainWrapper::string(const std::string& key) const {
  // A null keychain reads as nothing stored, while set and remove report it as unavailable.
  if (!keychain_) return std::nullopt;
  auto data = keychain_->read(kCredentialSchema, sharedItemAttributes(service_, accessGroup_, key));
  // Invalid text counts as missing here, whereas readLocalKeychainItem repairs it.
  if (!data || !isValidUtf8(*data)) return std::nullopt;
  return data;
}

env::Status KeychainWrapper::set(const std::string& value, const std::string& key) const {
  if (!keychain_) return env::Status(env::StatusCode::unavailable, "no keychain");
  // The text beside the attributes joins service and key, as in "com.lanternfold.vela
  // KeychainEmailKey"; lookups do not use it.
  return keychain_->store(kCredentialSchema, sharedItemAttributes(service_, accessGroup_, key),
                          service_ + " " + key, value);
}

env::Status KeychainWrapper::remove(const std::string& key) const {
  if (!keychain_) return env::Status(env::StatusCode::unavailable, "no keychain");
  return keychain_->remove(kCredentialSchema, sharedItemAttributes(service_, accessGroup_, key));
}

// The service is fixed to kKeychainService, so only the key varies.
std::optional<std::string> readLocalKeychainItem(keychain::Keychain* keychain,
                                                 const std::string& key) {
  if (!keychain) return std::nullopt;
  auto data = keychain->read(kCredentialSchema, localItemAttributes(kKeychainService, key));
  if (!data) return std::nullopt;
  return repairUtf8(*data);
}

}  // namespace hw::auth
