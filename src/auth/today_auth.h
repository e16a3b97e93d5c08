#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "auth/keychain_manager.h"
#include "env/env.h"
#include "identity/auth_service.h"
#include "moments/auth_types.h"

namespace hw::auth {

// Gets the widget a signed-in user: sets the service's client up on first use, reuses its
// signed-in user when it can, and otherwise signs in with the credentials stored in the
// shared keychain group, e-mail and password first, else a Facebook access token.
//
// Outcomes go to the pending request on the main queue (env.executor->postMain), except
// that a request finding a user already signed in is answered at once on its own thread.
// `state` and the pending request are guarded by one mutex, since requests, sign-in
// completions and deliveries arrive on different threads; no callback runs under it.
//
// A request displaced from the pending slot by a newer one is not dropped: it waits
// beside the slot and is answered with the same outcome as the request that displaced it,
// in the same delivery task, before it. So every request gets exactly one answer, and a
// burst of requests during one sign-in all see its result rather than a spurious failure.
class TodayAuth final : public Authenticator {
 public:
  enum class State { initializingFirebase, authenticating, ready };

  using Success = std::function<void(const AuthUser&)>;
  using Failure = std::function<void(const AuthError&)>;

  // Uses env.auth, env.executor and env.console; `keychain` gives the credentials. Both
  // must outlive every delivery this object queues.
  TodayAuth(env::Env& env, KeychainManager& keychain);
  TodayAuth(const TodayAuth&) = delete;
  TodayAuth& operator=(const TodayAuth&) = delete;

  // The process's instance on the production wiring (made in app/).
  static TodayAuth& shared();

  void authenticate(Success success, Failure error) override;

  // Deliver an outcome to the pending request, on the main queue.
  void handleAuthenticated(const AuthUser& user);
  void handleAuthenticationError(const AuthError& error);

  // The service's sign-in completion, on whatever thread the service calls it.
  void handleSignInResult(std::optional<identity::SignInResult> result,
                          std::optional<AuthError> error);

  std::optional<State> state() const;

 private:
  struct Callbacks {
    Success success;
    Failure error;
  };
  using Outcome = std::variant<AuthUser, AuthError>;

  void deliver(Outcome outcome);
  // Starts a sign-in unless one is under way already (whose outcome the parked request
  // then receives).
  void startSignIn(const std::function<void(identity::SignInCompletion)>& signIn);

  env::Env& env_;
  KeychainManager& keychain_;
  std::once_flag configured_;

  mutable std::mutex mutex_;
  std::optional<State> state_;
  std::optional<Callbacks> whenAuthenticated_;
  std::vector<Callbacks> displaced_;  // oldest first
};

}  // namespace hw::auth
