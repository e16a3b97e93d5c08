#include "auth/today_auth.h"

#include <utility>

#include "env/console.h"
#include "env/executor.h"

namespace hw::auth {

TodayAuth::TodayAuth(env::Env& env, KeychainManager& keychain) : env_(env), keychain_(keychain) {}

std::optional<TodayAuth::State> TodayAuth::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void TodayAuth::authenticate(Success success, Failure error) {
  identity::AuthService& auth = *env_.auth;
  {
    std::unique_lock lock(mutex_);
    // A user is at hand: answer at once, on the caller's thread.
    if (state_ == State::ready) {
      if (auto current = auth.currentUser()) {
        lock.unlock();
        success(current->user);
        return;
      }
    }
    if (!state_) state_ = State::initializingFirebase;
    if (whenAuthenticated_) displaced_.push_back(std::move(*whenAuthenticated_));
    whenAuthenticated_ = Callbacks{std::move(success), std::move(error)};
    // The sign-in under way answers this request.
    if (state_ == State::authenticating) return;
  }
  // Every request waits here until the first has configured the client, so none looks
  // for a current user before the kept one is restored.
  std::call_once(configured_, [&] { auth.configure(); });

  // The credentials to sign in with: an e-mail pair, else a Facebook token whose key item
  // is present too (the key's text is not used). Either one counts as stored credentials.
  const auto email = keychain_.emailCredentials();
  std::optional<identity::AuthCredential> facebook;
  if (!email && keychain_.facebookKey()) {
    if (auto token = keychain_.facebookToken())
      facebook = identity::facebookCredential(std::move(*token));
  }
  const bool stored = email || facebook;

  // A current user counts only with stored credentials, and only if it was signed in with
  // the credentials stored now: after an account switch in the app, the user kept from
  // before belongs to someone else.
  if (auto current = auth.currentUser(); current && stored) {
    const std::string storedKey = email      ? identity::signInKey(email->email)
                                  : facebook ? identity::signInKey(*facebook)
                                             : std::string();
    if (!storedKey.empty() && current->signedInWith == storedKey) {
      {
        std::lock_guard lock(mutex_);
        state_ = State::ready;
      }
      handleAuthenticated(current->user);
      return;
    }
    auth.signOut();
  }

  if (email) {
    startSignIn([&](identity::SignInCompletion done) {
      auth.signIn(email->email, email->password, std::move(done));
    });
    return;
  }
  if (facebook) {
    startSignIn([&](identity::SignInCompletion done) { auth.signIn(*facebook, std::move(done)); });
    return;
  }
  handleAuthenticationError(AuthError::of(TodayAuthError::noSuitableCredentials));
}

void TodayAuth::startSignIn(const std::function<void(identity::SignInCompletion)>& signIn) {
  {
    std::lock_guard lock(mutex_);
    if (state_ == State::authenticating) return;
    state_ = State::authenticating;
  }
  signIn([this](std::optional<identity::SignInResult> result, std::optional<AuthError> error) {
    handleSignInResult(std::move(result), std::move(error));
  });
}

void TodayAuth::handleSignInResult(std::optional<identity::SignInResult> result,
                                   std::optional<AuthError> error) {
  {
    std::lock_guard lock(mutex_);
    state_ = State::ready;
  }
  if (result) {
    handleAuthenticated(result->user);
  } else {
    handleAuthenticationError(error ? *error
                                    : AuthError::of(TodayAuthError::unexpectedFirebaseError));
  }
}

void TodayAuth::handleAuthenticated(const AuthUser& user) { deliver(user); }

void TodayAuth::handleAuthenticationError(const AuthError& error) { deliver(error); }

void TodayAuth::deliver(Outcome outcome) {
  env_.executor->postMain([this, outcome = std::move(outcome)] {
    std::optional<Callbacks> pending;
    std::vector<Callbacks> displaced;
    {
      std::lock_guard lock(mutex_);
      pending = std::exchange(whenAuthenticated_, std::nullopt);
      displaced = std::exchange(displaced_, {});
    }
    if (!pending) {
      if (env_.console)
        env_.console->writeLine(
            "Error: handleAuthenticationError: nil whenAuthenticated callbacks");
      return;
    }
    displaced.push_back(std::move(*pending));
    for (auto& callbacks : displaced) {
      if (auto* user = std::get_if<AuthUser>(&outcome))
        callbacks.success(*user);
      else
        callbacks.error(std::get<AuthError>(outcome));
    }
  });
}

}  // namespace hw::auth
