#pragma once

#include <functional>
#include <optional>
#include <string>

#include "moments/today_auth_error.h"

namespace hw {

// The signed-in user as the authentication service describes it.
struct AuthUser {
  std::string uid;
  std::optional<std::string> email;
  std::optional<std::string> displayName;
  friend bool operator==(const AuthUser&, const AuthUser&) = default;
};

// A sign-in failure: one of our own cases, or the service's own error value (its domain,
// code and message, e.g. INVALID_PASSWORD). Never carries a password or a token.
struct AuthError {
  std::optional<TodayAuthError> today;
  std::string domain;
  int64_t code = 0;
  std::string message;

  static AuthError of(TodayAuthError e) {
    return AuthError{e, std::string(kTodayAuthErrorDomain), static_cast<int64_t>(hw::code(e)), {}};
  }

  // The textual description printed after "Authentication failed: ": the case name for our
  // own cases, else `Error Domain=<domain> Code=<code> "<message>"`.
  std::string description() const {
    if (today) return std::string(caseName(*today));
    return "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + message + "\"";
  }
};

// Gets a signed-in user: exactly one of the callbacks of a request is called once.
class Authenticator {
 public:
  virtual ~Authenticator() = default;
  virtual void authenticate(std::function<void(const AuthUser&)> success,
                            std::function<void(const AuthError&)> error) = 0;
};

}  // namespace hw
