#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "auth/keychain_wrapper.h"
#include "env/executor.h"
#include "identity/auth_service.h"
#include "moments/auth_types.h"
#include "widget/view/string_table.h"

namespace hw::desktop {

// Why a sign-in from the widget did not end with stored credentials.
enum class SignInProblem {
  wrongPassword,
  unknownAccount,
  badEmail,  // not an e-mail address the service takes
  tooManyAttempts,
  accountDisabled,
  noNetwork,
  noConfiguration,  // the service configuration file is missing or unreadable
  keyringLocked,    // the keyring stayed locked (the user dismissed its prompt)
  keyring,          // the keyring could not store the items
  other,
};

struct SignInFailure {
  SignInProblem problem = SignInProblem::other;
  // The service's or the keyring's own words; never a password.
  std::string detail;
};

// What an error value of the authentication service means to the user.
SignInFailure failureOf(const AuthError& error);

// The failure in plain words, in the user's language. A missing configuration names the
// file the identity client reads (`serviceConfigFile`).
std::string explain(const SignInFailure& failure, const view::StringTable& strings,
                    const std::filesystem::path& serviceConfigFile);

// Signing in from the widget and out again, the way the journal app keeps the account: the
// e-mail and password as the shared keychain items, the signed-in user kept by the
// authentication client.
struct AccountKeeper {
  env::Executor* executor = nullptr;
  identity::AuthService* auth = nullptr;
  // The shared keychain items of the app (service and access group of the app).
  const auth::KeychainWrapper* keychain = nullptr;
  // Unlocks the keyring for a window the user opened (may prompt); may be empty.
  std::function<env::Status()> unlockKeyring;

  // On the background pool: reads the service configuration again (it may have been put in
  // place since the start), verifies the pair with the service, and only then unlocks the
  // keyring when it must and stores the e-mail and the password. `done` runs once, on the
  // background pool, with nothing on success.
  void signIn(std::string email, std::string password,
              std::function<void(std::optional<SignInFailure>)> done) const;

  // On the background pool: removes every shared credential item of the app and the kept
  // user. `done` runs once, on the background pool, with what could not be removed (empty
  // when all went).
  void signOut(std::function<void(std::string)> done) const;
};

}  // namespace hw::desktop
