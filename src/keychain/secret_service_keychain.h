#pragma once

#include <chrono>
#include <mutex>

#include "keychain/keychain.h"

namespace hw::keychain {

// The keychain on the freedesktop Secret Service (GNOME Keyring, KeePassXC, ...) of the
// session bus, through libsecret.
//
// libsecret's own calls can wait for close to a minute on a bus or daemon that does not
// answer, and unlocking can ask for a prompt. So every call here carries a cancellable
// that is cancelled after `timeout`, searches never unlock, and locked items read as
// nothing. Calls are serialised: they are rare, and it keeps libsecret's shared service
// object to one caller at a time.
class SecretServiceKeychain final : public Keychain {
 public:
  explicit SecretServiceKeychain(std::chrono::milliseconds timeout = std::chrono::seconds(2));

  std::optional<std::string> read(std::string_view schema,
                                  const SecretAttributes& attributes) override;
  env::Status store(std::string_view schema, const SecretAttributes& attributes,
                    std::string_view label, std::string_view secret) override;
  env::Status remove(std::string_view schema, const SecretAttributes& attributes) override;

  // Unlocks the default collection, where items are stored. Unlocking may show the
  // service's own prompt for the keyring's password, so only a window the user opened asks
  // for it, never the widget in the background; it waits up to `timeout` for the user. Ok
  // at once when the collection is unlocked already or there is none yet (a store makes it).
  env::Status unlockDefaultCollection(std::chrono::milliseconds timeout = std::chrono::minutes(2));

 private:
  std::chrono::milliseconds timeout_;
  std::mutex mutex_;
};

}  // namespace hw::keychain
