/*
 * Signs users in over HTTP, holds the session in memory, and keeps it in the keychain for the next
 * launch. Both kinds of sign-in go through run, which takes a copy of the configuration, does the
 * work on the executor if there is one, stores the session and reports the outcome. Each makes two
 * calls: the sign-in itself, then an account lookup for the display name. configure has to come
 * first, as a sign-in before it ends in an error. The mutex guards the configuration and the
 * session, and is not held during network or keychain calls.
 */
#include "identity/identity_toolkit_client.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdlib>

#include "env/executor.h"

namespace hw::identity {

namespace {

using Json = nlohmann::json;

constexpr int64_t kInternalError = 17999;

AuthError authError(int64_t code, std::string message) {
  return AuthError{std::nullopt, kAuthErrorDomain, code, std::move(message)};
}

std::string formEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Read as unsigned so that bytes above 127 stay positive, as isalnum and the table index below
  // need. Text in UTF-8 gets one escape per byte.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // The high four bits come first: '|' is 0x7C, so it becomes %7C. A space becomes %20, not a
      // plus sign.
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> textField(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

IdentityToolkitOptions IdentityToolkitOptions::fromEnvironment(
    const std::filesystem::path& resourcesDir) {
  IdentityToolkitOptions options;
  options.configFile = serviceConfigPath(resourcesDir);
  const char* host = std::getenv("FIREBASE_AUTH_EMULATOR_HOST");
  // An empty variable counts as unset, which leaves the real service selected.
  if (host && *host) options.emulatorHost = host;
  return options;
}

IdentityToolkitClient::IdentityToolkitClient(IdentityToolkitOptions options,
                                             env::Executor* executor, keychain::Keychain* keychain,
                                             env::Files* files)
    : options_(std::move(options)), executor_(executor), keychain_(keychain), files_(files) {}

std::string IdentityToolkitClient::identityToolkitUrl(const std::string& method) const {
  // For an emulator, the service's host name becomes the first part of the path, and the scheme is
  // plain HTTP.
  const std::string base =
      options_.emulatorHost ? "http://" + *options_.emulatorHost + "/identitytoolkit.googleapis.com"
                            : std::string("https://identitytoolkit.googleapis.com");
  return base + "/v1/" + method;
}

std::string IdentityToolkitClient::secureTokenUrl() const {
  const std::string base = options_.emulatorHost
                               ? "http://" + *options_.emulatorHost + "/securetoken.googleapis.com"
                               : std::string("https://securetoken.googleapis.com");
  return base + "/v1/token";
}

// Reading, storing and removing must all use these same attributes to reach the same item. The
// endpoint is part of them, so a user kept from an emulator is not restored against the service.
keychain::SecretAttributes IdentityToolkitClient::keptUserAttributes(
    const ServiceConfig& config) const {
  return {{"project", config.projectId},
          {"endpoint", options_.emulatorHost ? "emulator " + *options_.emulatorHost : "service"}};
}

void IdentityToolkitClient::configure() {
  auto loaded = loadServiceConfig(*files_, options_.configFile);
  std::optional<Session> kept;
  // Without a configuration there is no project id to look the item up by, so nobody is restored.
  if (loaded && keychain_) {
    // The user of an earlier launch, restored without network.
    if (auto text = keychain_->read(kSignedInUserSchema, keptUserAttributes(*loaded))) {
      const Json record = Json::parse(*text, nullptr, false);
      // An unreadable record is not an error: the client simply starts signed out.
      if (record.is_object()) {
        auto uid = textField(record, "uid");
        auto signedInWith = textField(record, "signedInWith");
        // The uid and the sign-in key are required, since a restored user is matched to the stored
        // credentials by that key. The other fields may be missing.
        if (uid && !uid->empty() && signedInWith) {
          kept = Session{CurrentUser{AuthUser{*uid, textField(record, "email"),
                                              textField(record, "displayName")},
                                     *signedInWith},
                         textField(record, "refreshToken").value_or("")};
        }
      }
    }
  }
  // Taken only after the file and keychain reads, so other threads never wait on them, and both
  // members change together.
  std::lock_guard lock(mutex_);
  config_ = std::move(loaded);
  session_ = std::move(kept);
}

std::optional<CurrentUser> IdentityToolkitClient::currentUser() {
  std::lock_guard lock(mutex_);
  if (!session_) return std::nullopt;
  return session_->current;
}

void IdentityToolkitClient::signOut() {
  // Clears the session and copies the configuration under one lock, then lets go before the
  // keychain is touched.
  const env::Result<ServiceConfig> config = [this] {
    std::lock_guard lock(mutex_);
    session_.reset();
    return config_;
  }();
  // Best effort: signing out neither waits for nor reports the keychain's failure.
  if (config && keychain_)
    (void)keychain_->remove(kSignedInUserSchema, keptUserAttributes(*config));
}

void IdentityToolkitClient::signIn(const std::string& email, const std::string& password,
                                   SignInCompletion completion) {
  // The strings are captured by value because the task may run after signIn has returned. It holds
  // the client by plain pointer, so the client must outlive it.
  run([this, email, password](
          const ServiceConfig& config) { return signInWithPassword(config, email, password); },
      std::move(completion));
}

void IdentityToolkitClient::signIn(const AuthCredential& credential, SignInCompletion completion) {
  run([this, credential](const ServiceConfig& config) { return signInWithIdp(config, credential); },
      std::move(completion));
}

void IdentityToolkitClient::run(
    std::function<std::variant<Session, AuthError>(const ServiceConfig&)> work,
    SignInCompletion completion) {
  // Copied when the sign-in is asked for, so a later configure does not change the project under a
  // running request.
  const env::Result<ServiceConfig> config = [this] {
    std::lock_guard lock(mutex_);
    return config_;
  }();
  auto task = [this, config, work = std::move(work), completion = std::move(completion)] {
    if (!config) {
      completion(std::nullopt, authError(kInternalError, "MISSING_SERVICE_CONFIGURATION: " +
                                                             config.status().message()));
      return;
    }
    auto outcome = work(*config);
    if (auto* error = std::get_if<AuthError>(&outcome)) {
      completion(std::nullopt, *error);
      return;
    }
    auto& session = std::get<Session>(outcome);
    {
      // The session is set before the completion runs, so currentUser called from there finds the
      // new user. The lock must be released by then, as that call takes the same mutex and would
      // deadlock.
      std::lock_guard lock(mutex_);
      session_ = session;
    }
    keep(*config, session);
    completion(SignInResult{session.current.user}, std::nullopt);
  };
  // With no executor the whole sign-in, completion included, runs on the caller's thread before
  // signIn returns.
  if (executor_)
    executor_->postBackground(std::move(task));
  else
    task();
}

namespace {

// One call of the REST API: the service's answer, or the network error it comes to.
std::variant<net::JsonPostResponse, AuthError> call(const std::string& url, const Json& body,
                                                    const IdentityToolkitOptions& options,
                                                    const std::vector<std::string>& secrets) {
  net::JsonPostOptions post;
  post.connectTimeout = options.connectTimeout;
  post.timeout = options.requestTimeout;
  post.plainHttp = options.emulatorHost.has_value();
  auto response = net::postJson(url, body.dump(), post);
  // Only a failed transfer becomes an error here. The HTTP status is passed on unexamined for the
  // answer readers to judge.
  if (!response.failure.ok()) {
    if (response.failure.code() == env::StatusCode::timedOut)
      return networkError("NETWORK_ERROR: no answer within " +
                          std::to_string(options.requestTimeout.count()) + " ms");
    return networkError("NETWORK_ERROR: " + redact(response.failure.message(), secrets));
  }
  return response;
}

}  // namespace

std::variant<IdentityToolkitClient::Session, AuthError> IdentityToolkitClient::signInWithPassword(
    const ServiceConfig& config, const std::string& email, const std::string& password) {
  const std::vector<std::string> secrets{password, config.apiKey};
  Json body{{"email", email}, {"password", password}, {"returnSecureToken", true}};
  auto response =
      call(identityToolkitUrl("accounts:signInWithPassword?key=" + formEncode(config.apiKey)), body,
           options_, secrets);
  if (auto* error = std::get_if<AuthError>(&response)) return *error;
  const auto& answered = std::get<net::JsonPostResponse>(response);
  auto answer = readPasswordSignInAnswer(answered.status, answered.body, secrets);
  if (auto* error = std::get_if<AuthError>(&answer)) return *error;
  auto& signedIn = std::get<SignInAnswer>(answer);
  // The key is made from the address the caller gave, not the one in the answer, so it can be
  // compared with stored credentials later.
  Session session{
      CurrentUser{AuthUser{signedIn.uid, signedIn.email, std::nullopt}, signInKey(email)},
      signedIn.refreshToken};
  // The lookup sends the new ID token, so the tokens just issued join the list. It must be filled
  // before the session is moved from below; an empty refresh token is skipped by redact.
  std::vector<std::string> allSecrets{password, config.apiKey, signedIn.idToken,
                                      session.refreshToken};
  return finishWithLookup(config, std::move(session), signedIn.idToken, allSecrets);
}

std::variant<IdentityToolkitClient::Session, AuthError> IdentityToolkitClient::signInWithIdp(
    const ServiceConfig& config, const AuthCredential& credential) {
  // The token is sent form-encoded, so text quoting the request would hold that spelling: a|b
  // appears as a%7Cb, which the raw token does not match.
  const std::vector<std::string> secrets{credential.accessToken, formEncode(credential.accessToken),
                                         config.apiKey};
  // postBody is a form inside a JSON string. Encoding the values keeps an & or = in a token from
  // being read as the start of another field.
  Json body{{"postBody", "access_token=" + formEncode(credential.accessToken) +
                             "&providerId=" + formEncode(credential.providerId)},
            {"requestUri", "http://localhost"},
            {"returnIdpCredential", true},
            {"returnSecureToken", true}};
  auto response =
      call(identityToolkitUrl("accounts:signInWithIdp?key=" + formEncode(config.apiKey)), body,
           options_, secrets);
  if (auto* error = std::get_if<AuthError>(&response)) return *error;
  const auto& answered = std::get<net::JsonPostResponse>(response);
  auto answer = readIdpSignInAnswer(answered.status, answered.body, secrets);
  if (auto* error = std::get_if<AuthError>(&answer)) return *error;
  auto& signedIn = std::get<SignInAnswer>(answer);
  Session session{
      CurrentUser{AuthUser{signedIn.uid, signedIn.email, std::nullopt}, signInKey(credential)},
      signedIn.refreshToken};
  // Extends the first list, so the encoded form of the access token stays covered during the
  // lookup as well.
  auto allSecrets = secrets;
  allSecrets.push_back(signedIn.idToken);
  allSecrets.push_back(session.refreshToken);
  return finishWithLookup(config, std::move(session), signedIn.idToken, allSecrets);
}

// The sign-in answers carry no display name: the account's record has it.
std::variant<IdentityToolkitClient::Session, AuthError> IdentityToolkitClient::finishWithLookup(
    const ServiceConfig& config, Session session, const std::string& idToken,
    const std::vector<std::string>& secrets) {
  auto response = call(identityToolkitUrl("accounts:lookup?key=" + formEncode(config.apiKey)),
                       Json{{"idToken", idToken}}, options_, secrets);
  // A failed lookup fails the whole sign-in: run then neither sets nor keeps a session, although
  // the service had accepted the credentials.
  if (auto* error = std::get_if<AuthError>(&response)) return *error;
  const auto& answered = std::get<net::JsonPostResponse>(response);
  auto answer = readLookupAnswer(answered.status, answered.body, secrets);
  if (auto* error = std::get_if<AuthError>(&answer)) return *error;
  auto& account = std::get<AccountAnswer>(answer);
  // The record's address wins, but when it has none the one from the sign-in answer stays.
  if (account.email) session.current.user.email = std::move(account.email);
  session.current.user.displayName = std::move(account.displayName);
  return session;
}

// Writes the field names that configure reads back, so the two must change together. The ID token
// is left out; only the refresh token is kept.
void IdentityToolkitClient::keep(const ServiceConfig& config, const Session& session) {
  if (!keychain_) return;
  Json record{{"uid", session.current.user.uid},
              {"signedInWith", session.current.signedInWith},
              {"refreshToken", session.refreshToken}};
  // Absent values are left out of the record, and configure's textField then restores them as
  // nothing rather than as empty text.
  if (session.current.user.email) record["email"] = *session.current.user.email;
  if (session.current.user.displayName) record["displayName"] = *session.current.user.displayName;
  // Not kept is not fatal: the next launch signs in again.
  (void)keychain_->store(kSignedInUserSchema, keptUserAttributes(config),
                         "Heartwell widget sign-in", record.dump());
}

}  // namespace hw::identity
