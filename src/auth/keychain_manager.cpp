/*
 * Gives access to the credentials in the shared keychain group. Constructing the manager first
 * runs the migration, which reads local items, marks the copy as done, writes the items to the
 * shared group and returns the wrapper that all later reads use.
 */
#include "auth/keychain_manager.h"

#include <utility>
#include <vector>

#include "env/console.h"
#include "plist/defaults_store.h"

namespace hw::auth {

namespace {
// The console is optional; without one, messages are dropped.
void print(env::Env& env, const std::string& line) {
  if (env.console) env.console->writeLine(line);
}
}  // namespace

// The migration uses env_, so env_ must stay declared before keychain_: members are initialised in
// declaration order.
KeychainManager::KeychainManager(env::Env& env) : env_(env), keychain_(migrateToSharedKeychain()) {}

KeychainWrapper KeychainManager::migrateToSharedKeychain() {
  std::vector<std::pair<std::string, std::string>> toCopy;
  const bool inApp = env_.paths.bundleIdentifier == kKeychainService;
  // Without a defaults store the flag can be neither read nor set, so the copy runs on every
  // construction in the app.
  if (inApp && !(env_.defaults && env_.defaults->boolForKey(kUsingSharedKeychainKey))) {
    print(env_, "Copying credentials from local keychain to shared keychain...");
    // The Facebook token is deliberately not in this list.
    for (const char* key : {kKeychainFacebookKey, kKeychainPasswordKey, kKeychainEmailKey}) {
      if (auto text = readLocalKeychainItem(env_.keychain, key)) toCopy.emplace_back(key, *text);
    }
    // Set before any write, whatever the copy yields: a failed copy is not retried.
    if (env_.defaults) env_.defaults->setBool(kUsingSharedKeychainKey, true);
  }

  // Built in every process, so one that copies nothing still gets a working reader.
  KeychainWrapper wrapper(env_.keychain, kKeychainService, kKeychainAccessGroup);
  for (const auto& [key, text] : toCopy) {
    // The first failed write ends the copy; items written before it stay.
    if (const auto written = wrapper.set(text, key); !written.ok()) {
      print(env_, "KeychainError: " + written.message());
      return wrapper;
    }
  }
  // Also printed when nothing was copied, with a count of 0.
  print(env_, std::to_string(toCopy.size()) +
                  " items migrated from the local keychain to shared keychain.");
  return wrapper;
}

std::optional<EmailCredentials> KeychainManager::emailCredentials() const {
  auto email = keychain_.string(kKeychainEmailKey);
  if (!email) return std::nullopt;
  auto password = keychain_.string(kKeychainPasswordKey);
  if (!password) return std::nullopt;
  return EmailCredentials{std::move(*email), std::move(*password)};
}

// An e-mail pair settles it without reading the Facebook items; the key alone is not enough.
bool KeychainManager::hasStoredCredentials() const {
  if (emailCredentials()) return true;
  if (!facebookKey()) return false;
  return facebookToken().has_value();
}

std::optional<std::string> KeychainManager::facebookKey() const {
  return keychain_.string(kKeychainFacebookKey);
}

std::optional<std::string> KeychainManager::facebookToken() const {
  return keychain_.string(kKeychainFacebookTokenKey);
}

}  // namespace hw::auth
