#pragma once

#include <functional>
#include <optional>
#include <string>

#include "moments/auth_types.h"

namespace hw::identity {

// A sign-in credential of an identity provider. Holds a token: never print it.
struct AuthCredential {
  std::string providerId;  // e.g. "facebook.com"
  std::string accessToken;
};

inline constexpr const char* kFacebookProviderId = "facebook.com";

// A credential from a Facebook access token.
AuthCredential facebookCredential(std::string accessToken);

// What a sign-in was made with, as a text that holds no secret: the e-mail address, or the
// provider with a digest of its token. The signed-in user is kept with it so that a user
// kept from an earlier launch is used only while the same credentials are stored.
std::string signInKey(const std::string& email);
std::string signInKey(const AuthCredential& credential);

struct SignInResult {
  AuthUser user;
};

// Called once per sign-in, on a thread of the service's choosing, with a result or an
// error (a broken service may give neither).
using SignInCompletion =
    std::function<void(std::optional<SignInResult> result, std::optional<AuthError> error)>;

// The signed-in user and what it was signed in with (see signInKey).
struct CurrentUser {
  AuthUser user;
  std::string signedInWith;
};

// The hosted authentication service's client.
class AuthService {
 public:
  virtual ~AuthService() = default;

  // Reads the service configuration and restores the user kept from an earlier launch,
  // without network. Called once, before anything else.
  virtual void configure() = 0;

  // The signed-in user, if any.
  virtual std::optional<CurrentUser> currentUser() = 0;

  virtual void signIn(const std::string& email, const std::string& password,
                      SignInCompletion completion) = 0;
  virtual void signIn(const AuthCredential& credential, SignInCompletion completion) = 0;

  // Forgets the signed-in user, here and in what is kept for the next launch.
  virtual void signOut() = 0;
};

}  // namespace hw::identity
