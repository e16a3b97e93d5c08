// Runs the keychain reads and a write the way the widget does, in a process of its own so
// that a test can give it a broken session bus. Prints one line:
//   read=<value|none> store=<ok|error> credentials=<0|1> slowest_ms=<n>
// where slowest_ms is the longest single keychain call.
#include <algorithm>
#include <chrono>
#include <iostream>

#include "auth/keychain_manager.h"
#include "env/console.h"
#include "keychain/secret_service_keychain.h"

int main() {
  using Clock = std::chrono::steady_clock;
  hw::keychain::SecretServiceKeychain keychain;
  long long slowest = 0;
  auto timed = [&](auto&& f) {
    const auto started = Clock::now();
    auto result = f();
    slowest = std::max<long long>(
        slowest,
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
    return result;
  };
  const auto attributes = hw::auth::sharedItemAttributes(
      hw::auth::kKeychainService, hw::auth::kKeychainAccessGroup, hw::auth::kKeychainEmailKey);
  auto read = timed([&] { return keychain.read(hw::auth::kCredentialSchema, attributes); });
  auto stored = timed([&] {
    return keychain.store(hw::auth::kCredentialSchema,
                          {{"service", "org.heartwell.probe"}, {"scope", "local"}}, "probe",
                          "value");
  });
  hw::env::CapturingConsole console;
  hw::env::Env env;
  env.console = &console;
  env.keychain = &keychain;
  hw::auth::KeychainManager manager(env);
  timed([&] { return manager.facebookKey(); });
  const bool credentials = manager.hasStoredCredentials();
  std::cout << "read=" << (read ? "value" : "none") << " store=" << (stored.ok() ? "ok" : "error")
            << " credentials=" << credentials << " slowest_ms=" << slowest << std::endl;
  return 0;
}
