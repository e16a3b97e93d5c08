#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "env/files.h"
#include "identity/auth_service.h"
#include "identity/identity_toolkit_answers.h"
#include "identity/service_config.h"
#include "keychain/keychain.h"
#include "net/json_post.h"

namespace hw::env {
class Executor;
}  // namespace hw::env

namespace hw::identity {

struct IdentityToolkitOptions {
  std::filesystem::path configFile;         // the service configuration
  std::optional<std::string> emulatorHost;  // host:port of a local emulator (plain HTTP)
  std::chrono::milliseconds connectTimeout{10000};
  std::chrono::milliseconds requestTimeout{30000};

  // configFile from serviceConfigPath(resourcesDir); emulatorHost from
  // FIREBASE_AUTH_EMULATOR_HOST.
  static IdentityToolkitOptions fromEnvironment(const std::filesystem::path& resourcesDir);
};

// The kept user's keychain item: one per project and endpoint.
inline constexpr const char* kSignedInUserSchema =
    "com.lanternfold.vela.HeartwellWidget.SignedInUser";

// The authentication service's client over its REST API (Identity Toolkit v1): e-mail and
// password sign-in, sign-in with a Facebook access token, and the signed-in user kept
// between launches in the keychain (never in a file).
//
// Requests run on the executor's background queue; completions are called there. Errors
// become AuthError values in kAuthErrorDomain whose message is the service's own (e.g.
// INVALID_PASSWORD) or names the network failure; they never hold a password or a token.
class IdentityToolkitClient final : public AuthService {
 public:
  // The service configuration is read through `files`.
  IdentityToolkitClient(IdentityToolkitOptions options, env::Executor* executor,
                        keychain::Keychain* keychain, env::Files* files);

  void configure() override;
  std::optional<CurrentUser> currentUser() override;
  void signIn(const std::string& email, const std::string& password,
              SignInCompletion completion) override;
  void signIn(const AuthCredential& credential, SignInCompletion completion) override;
  void signOut() override;

  // The endpoint of an Identity Toolkit method ("accounts:signInWithPassword") and of
  // the token service, for the configured service or emulator.
  std::string identityToolkitUrl(const std::string& method) const;
  std::string secureTokenUrl() const;

 private:
  struct Session {
    CurrentUser current;
    std::string refreshToken;
  };
  void run(std::function<std::variant<Session, AuthError>(const ServiceConfig&)> work,
           SignInCompletion completion);
  std::variant<Session, AuthError> signInWithPassword(const ServiceConfig& config,
                                                      const std::string& email,
                                                      const std::string& password);
  std::variant<Session, AuthError> signInWithIdp(const ServiceConfig& config,
                                                 const AuthCredential& credential);
  std::variant<Session, AuthError> finishWithLookup(const ServiceConfig& config, Session session,
                                                    const std::string& idToken,
                                                    const std::vector<std::string>& secrets);
  void keep(const ServiceConfig& config, const Session& session);
  keychain::SecretAttributes keptUserAttributes(const ServiceConfig& config) const;

  IdentityToolkitOptions options_;
  env::Executor* executor_;
  keychain::Keychain* keychain_;
  env::Files* files_;

  std::mutex mutex_;
  // Set by configure: the configuration, or why there is none.
  env::Result<ServiceConfig> config_ =
      env::Status(env::StatusCode::unavailable, "the client is not configured");
  std::optional<Session> session_;
};

}  // namespace hw::identity
