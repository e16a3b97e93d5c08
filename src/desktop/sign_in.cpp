/*
 * Checks an e-mail address and password with the authentication service, keeps them in the
 * keychain, and removes them again. Both jobs run on the executor's background pool with a copy of
 * the keeper, and report through `done`. Sign-in goes from configuration to service to keyring,
 * stopping at the first failure, so nothing is stored for a pair the service refused. Errors from
 * the service are sorted by failureOf() into a SignInProblem, which explain() turns into a
 * localized sentence; keyring failures get their kind directly.
 */
#include "desktop/sign_in.h"

#include "auth/keychain_manager.h"

namespace hw::desktop {

namespace {
// The service's error names, by the first word of its message ("INVALID_PASSWORD : ...").
std::string firstWord(const std::string& message) {
  // "INVALID_PASSWORD : ..." gives "INVALID_PASSWORD". With no space or colon, find_first_not_of's
  // counterpart returns npos and the whole message is the word.
  return message.substr(0, message.find_first_of(" :"));
}
}  // namespace

// The word decides first and the numeric code is looked at last, so a message with a known word
// keeps its meaning whatever its code. An unknown word with another code stays `other`. The full
// message is kept as detail in each case.
SignInFailure failureOf(const AuthError& error) {
  const std::string word = firstWord(error.message);
  SignInProblem problem = SignInProblem::other;
  if (word == "INVALID_PASSWORD" || word == "INVALID_LOGIN_CREDENTIALS")
    problem = SignInProblem::wrongPassword;
  else if (word == "EMAIL_NOT_FOUND" || word == "USER_NOT_FOUND")
    problem = SignInProblem::unknownAccount;
  else if (word == "INVALID_EMAIL" || word == "MISSING_EMAIL")
    problem = SignInProblem::badEmail;
  else if (word == "TOO_MANY_ATTEMPTS_TRY_LATER")
    problem = SignInProblem::tooManyAttempts;
  else if (word == "USER_DISABLED")
    problem = SignInProblem::accountDisabled;
  else if (word == "MISSING_SERVICE_CONFIGURATION")
    problem = SignInProblem::noConfiguration;
  else if (error.code == 17020)  // the client's network error: no answer at all
    problem = SignInProblem::noNetwork;
  return SignInFailure{problem, error.message};
}

std::string explain(const SignInFailure& failure, const view::StringTable& strings,
                    const std::filesystem::path& serviceConfigFile) {
  auto text = [&](const char* key) { return strings.localized(key); };
  // There is no default label, so a compiler can warn when a new SignInProblem has no case here.
  // `other` leaves the switch for the general sentence at the end.
  switch (failure.problem) {
    case SignInProblem::wrongPassword:
      return text("The password is wrong, or the e-mail address belongs to no account.");
    case SignInProblem::unknownAccount:
      return text("There is no journal account with this e-mail address.");
    case SignInProblem::badEmail:
      return text("This is not a valid e-mail address.");
    case SignInProblem::tooManyAttempts:
      return text("Too many attempts. Wait a while, then try again.");
    case SignInProblem::accountDisabled:
      return text("This account has been disabled.");
    case SignInProblem::noNetwork:
      return text("The sign-in service cannot be reached. Check the network connection.");
    case SignInProblem::noConfiguration:
      return text(
                 "The sign-in service is not configured. Put the app's service "
                 "configuration file here:") +
             "\n" + serviceConfigFile.string();
    case SignInProblem::keyringLocked:
      return text("The keyring is locked. Unlock it to keep the sign-in.");
    case SignInProblem::keyring:
      // The localized sentence comes first and the keyring's own words follow on a new line,
      // untranslated.
      return text("The keyring could not keep the sign-in.") + "\n" + failure.detail;
    case SignInProblem::other:
      break;
  }
  return text("Signing in did not work.") + "\n" + failure.detail;
}

void AccountKeeper::signIn(std::string email, std::string password,
                           std::function<void(std::optional<SignInFailure>)> done) const {
  // The task captures a copy, so this AccountKeeper may be gone before it runs. The copy holds the
  // same raw pointers: the executor, service and keychain must outlive the work.
  AccountKeeper keeper = *this;
  executor->postBackground([keeper, email = std::move(email), password = std::move(password),
                            done = std::move(done)]() mutable {
    // The configuration is read afresh: the user may have put the file in place since.
    keeper.auth->configure();
    // The callback owns its own copies of the pair and of `done`, because the enclosing task may
    // have ended by the time the service answers.
    keeper.auth->signIn(
        email, password,
        [keeper, email, password, done = std::move(done)](
            std::optional<identity::SignInResult> result, std::optional<AuthError> error) {
          // No result means failure. The error is optional too, so a missing one gets a fixed text
          // instead of being dereferenced.
          if (!result) {
            done(error ? failureOf(*error)
                       : SignInFailure{SignInProblem::other, "the service gave no answer"});
            return;
          }
          // Unlocking may prompt the user, so it waits until the service has accepted the pair.
          // permissionDenied is reported as a locked keyring, other failures as a general keyring
          // problem.
          if (keeper.unlockKeyring) {
            if (const auto unlocked = keeper.unlockKeyring(); !unlocked.ok()) {
              done(SignInFailure{unlocked.code() == env::StatusCode::permissionDenied
                                     ? SignInProblem::keyringLocked
                                     : SignInProblem::keyring,
                                 unlocked.message()});
              return;
            }
          }
          // The password first: the pair is complete, and read, only once the e-mail is there.
          for (const auto& [value, key] : {std::pair{&password, auth::kKeychainPasswordKey},
                                           std::pair{&email, auth::kKeychainEmailKey}}) {
            if (const auto stored = keeper.keychain->set(*value, key); !stored.ok()) {
              done(SignInFailure{SignInProblem::keyring, stored.message()});
              return;
            }
          }
          done(std::nullopt);
        });
  });
}

void AccountKeeper::signOut(std::function<void(std::string)> done) const {
  AccountKeeper keeper = *this;
  executor->postBackground([keeper, done = std::move(done)] {
    std::string failed;
    // The e-mail first: without it no pair is read while the rest goes.
    for (const char* key : {auth::kKeychainEmailKey, auth::kKeychainPasswordKey,
                            auth::kKeychainFacebookTokenKey, auth::kKeychainFacebookKey}) {
      // A failed removal does not stop the loop, so the remaining items are still tried. Just the
      // first failure's message is kept: if the first and third fail, `done` gets the first one's
      // words.
      if (const auto removed = keeper.keychain->remove(key); !removed.ok() && failed.empty())
        failed = removed.message();
    }
    // Runs even when a removal failed, so the authentication client is asked to sign out either
    // way.
    keeper.auth->signOut();
    done(failed);
  });
}

}  // namespace hw::desktop
