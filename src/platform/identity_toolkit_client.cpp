/*
 * Signs users in with an email and password or with another provider's access token through
 * Firebase's REST API, and keeps the signed-in user across launches. configure() has to run first:
 * it loads the service configuration and restores the kept user without network. Both signIn()
 * overloads pass their work to run(), which hands it to the executor; the work makes the sign-in
 * call and then finishWithLookup() fetches the account's record. On success run() replaces
 * session_, stores it in the keychain and reports to the completion. mutex_ guards config_,
 * configError_ and session_, and is released before network or keychain access.
 */
#include "platform/identity_toolkit_client.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdlib>

#include "platform/executor.h"

namespace hw::platform {

namespace {

using Json = nlohmann::json;

constexpr int64_t kNetworkError = 17020;
// Also the fallback for service messages with no entry in the table below, for answers of an
// unexpected shape and for a missing configuration.
constexpr int64_t kInternalError = 17999;

AuthError authError(int64_t code, std::string message) {
  return AuthError{std::nullopt, kAuthErrorDomain, code, std::move(message)};
}

// The client library's code for the service's message, by its first word
// ("TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account ...").
int64_t codeForMessage(const std::string& message) {
  // Without a space or colon, find_first_of gives npos and the whole message is the word. "API key
  // not valid" yields "API", which matches no entry and so ends as 17999.
  const std::string word = message.substr(0, message.find_first_of(" :"));
  static const std::pair<const char*, int64_t> codes[] = {
      {"INVALID_PASSWORD", 17009},
      {"EMAIL_NOT_FOUND", 17011},
      {"USER_NOT_FOUND", 17011},
      {"USER_DISABLED", 17005},
      {"INVALID_LOGIN_CREDENTIALS", 17004},
      {"INVALID_IDP_RESPONSE", 17004},
      {"INVALID_EMAIL", 17008},
      {"TOO_MANY_ATTEMPTS_TRY_LATER", 17010},
      {"OPERATION_NOT_ALLOWED", 17006},
      {"INVALID_API_KEY", 17023},
      {"API_KEY_INVALID", 17023},
      {"NEED_CONFIRMATION", 17012},
      {"FEDERATED_USER_ID_ALREADY_LINKED", 17025},
      {"USER_TOKEN_EXPIRED", 17021},
  };
  // The comparison is on the whole word, not a prefix, so the order of the entries does not
  // matter.
  for (const auto& [name, code] : codes)
    if (word == name) return code;
  return kInternalError;
}

// `text` with every occurrence of a secret blotted out.
std::string redact(std::string text, const std::vector<std::string>& secrets) {
  for (const auto& secret : secrets) {
    // An empty string is found at every position, so without this skip the inner loop would never
    // end.
    if (secret.empty()) continue;
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
      text.replace(at, secret.size(), "<redacted>");
  }
  return text;
}

// Percent-encodes for a query string or form body: letters, digits and "-._~" stay, and every
// other byte becomes % and two hex digits. A space turns into %20, not a plus sign. For "/", 0x2F,
// the digits are hex[2] and hex[15], giving %2F. The loop variable is unsigned because isalnum
// must not get a negative value and the shift has to stay within the 16 digits.
std::string formEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A missing field, a null and a value of another type all read as nullopt, so callers need no type
// checks and get no exception from the JSON library.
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
  // A variable that is set but empty counts as unset. Once set, the host changes the URLs, allows
  // plain HTTP and gives kept users a separate keychain entry.
  if (host && *host) options.emulatorHost = host;
  return options;
}

// Both pointers are borrowed and may be null. Without an executor the work runs on the caller's
// thread, and without a keychain the user lives in memory alone.
IdentityToolkitClient::IdentityToolkitClient(IdentityToolkitOptions options, Executor* executor,
                                             Keychain* keychain)
    : options_(std::move(options)), executor_(executor), keychain_(keychain) {}

// `method` may carry its query string, so the caller has to encode the values in it. With an
// emulator the service's host name becomes the first part of the path.
std::string IdentityToolkitClient::identityToolkitUrl(const std::string& method) const {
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

// These attributes identify the kept record, so reading, storing and removing must all build them
// here; a difference would leave a record that signOut() cannot find. The endpoint keeps a user of
// the emulator from being restored against the real service, even for the same project.
SecretAttributes IdentityToolkitClient::keptUserAttributes(const ServiceConfig& config) const {
  return {{"project", config.projectId},
          {"endpoint", options_.emulatorHost ? "emulator " + *options_.emulatorHost : "service"}};
}

void IdentityToolkitClient::configure() {
  auto loaded = loadServiceConfig(options_.configFile);
  std::optional<Session> kept;
  // The lookup needs the project id, so nobody is restored when the configuration fails to load.
  if (auto* config = std::get_if<ServiceConfig>(&loaded); config && keychain_) {
    // The user of an earlier launch, restored without network.
    if (auto text = keychain_->read(kSignedInUserSchema, keptUserAttributes(*config))) {
      // With exceptions turned off, damaged text parses to a discarded value. That is not an
      // object, so the client starts signed out.
      const Json record = Json::parse(*text, nullptr, false);
      if (record.is_object()) {
        auto uid = textField(record, "uid");
        auto signedInWith = textField(record, "signedInWith");
        // The uid and the sign-in key are required; email, display name and refresh token may be
        // missing. The field names must match those written by keep().
        if (uid && !uid->empty() && signedInWith) {
          kept = Session{CurrentUser{AuthUser{*uid, textField(record, "email"),
                                              textField(record, "displayName")},
                                     *signedInWith},
                         textField(record, "refreshToken").value_or("")};
        }
      }
    }
  }
  // File and keychain were read without the lock, so a slow keychain does not hold up
  // currentUser(). Configuration and session then change together: after a failed load config_ is
  // empty, configError_ has the reason and any earlier session is gone.
  std::lock_guard lock(mutex_);
  if (auto* config = std::get_if<ServiceConfig>(&loaded)) {
    config_ = *config;
    configError_.clear();
  } else {
    config_.reset();
    configError_ = std::get<std::string>(loaded);
  }
  session_ = std::move(kept);
}

std::optional<CurrentUser> IdentityToolkitClient::currentUser() {
  std::lock_guard lock(mutex_);
  if (!session_) return std::nullopt;
  // Returned as a copy made under the lock, so the caller can go on using it while a sign-in or
  // signOut() replaces the session.
  return session_->current;
}

// Forgets the session in memory first, then removes the kept record outside the lock, using a copy
// of the configuration. Makes no network call.
void IdentityToolkitClient::signOut() {
  std::optional<ServiceConfig> config;
  {
    std::lock_guard lock(mutex_);
    session_.reset();
    config = config_;
  }
  if (config && keychain_) keychain_->remove(kSignedInUserSchema, keptUserAttributes(*config));
}

void IdentityToolkitClient::signIn(const std::string& email, const std::string& password,
                                   SignInCompletion completion) {
  // The strings are captured by value because the work may run after signIn() has returned and the
  // caller's arguments are gone.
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
  // The configuration is copied at the time of the call, so a later configure() does not change a
  // sign-in that is already queued.
  std::optional<ServiceConfig> config;
  std::string configError;
  {
    std::lock_guard lock(mutex_);
    config = config_;
    configError = configError_.empty() ? "the client is not configured" : configError_;
  }
  // The task holds a plain `this`, so the client must outlive whatever it has queued. The
  // completion runs on the executor's thread or, without an executor, before signIn() returns.
  auto task = [this, config, configError, work = std::move(work),
               completion = std::move(completion)] {
    if (!config) {
      completion(std::nullopt,
                 authError(kInternalError, "MISSING_SERVICE_CONFIGURATION: " + configError));
      return;
    }
    auto outcome = work(*config);
    if (auto* error = std::get_if<AuthError>(&outcome)) {
      completion(std::nullopt, *error);
      return;
    }
    auto& session = std::get<Session>(outcome);
    {
      // The lock ends before the completion runs, so the completion can call currentUser(), which
      // takes the same mutex, and already finds the new user there.
      std::lock_guard lock(mutex_);
      session_ = session;
    }
    keep(*config, session);
    completion(SignInResult{session.current.user}, std::nullopt);
  };
  if (executor_)
    executor_->postBackground(std::move(task));
  else
    task();
}

namespace {

// One call of the REST API: the answer's JSON object, or the error value it comes to.
std::variant<Json, AuthError> call(const std::string& url, const Json& body,
                                   const IdentityToolkitOptions& options,
                                   const std::vector<std::string>& secrets) {
  JsonPostOptions post;
  post.connectTimeout = options.connectTimeout;
  post.timeout = options.requestTimeout;
  // Plain HTTP is allowed for the emulator alone; requests to the real service stay limited to
  // https.
  post.plainHttp = options.emulatorHost.has_value();
  const auto response = postJson(url, body.dump(), post);
  if (response.transportError) {
    if (response.timedOut)
      return authError(kNetworkError, "NETWORK_ERROR: no answer within " +
                                          std::to_string(options.requestTimeout.count()) + " ms");
    return authError(kNetworkError, "NETWORK_ERROR: " + redact(*response.transportError, secrets));
  }
  // A body that is not JSON, such as a proxy's error page, becomes a discarded value here. It then
  // fails the is_object() tests below and is reported by its HTTP status, or as malformed if the
  // status was 200.
  Json answer = Json::parse(response.body, nullptr, false);
  if (response.status != 200) {
    if (answer.is_object() && answer.contains("error") && answer["error"].is_object()) {
      // The code is looked up in the raw message, since redaction could alter its first word; the
      // caller sees just the redacted text. Status 400 with the message "EMAIL_NOT_FOUND" comes
      // out as code 17011.
      if (auto message = textField(answer["error"], "message"))
        return authError(codeForMessage(*message), redact(*message, secrets));
    }
    return authError(kInternalError,
                     "INTERNAL_ERROR: HTTP status " + std::to_string(response.status));
  }
  if (!answer.is_object()) return authError(kInternalError, "INTERNAL_ERROR: malformed answer");
  return answer;
}

}  // namespace

std::variant<IdentityToolkitClient::Session, AuthError> IdentityToolkitClient::signInWithPassword(
    const ServiceConfig& config, const std::string& email, const std::string& password) {
  const std::vector<std::string> secrets{password, config.apiKey};
  Json body{{"email", email}, {"password", password}, {"returnSecureToken", true}};
  auto answer =
      call(identityToolkitUrl("accounts:signInWithPassword?key=" + formEncode(config.apiKey)), body,
           options_, secrets);
  if (auto* error = std::get_if<AuthError>(&answer)) return *error;
  const Json& json = std::get<Json>(answer);
  auto uid = textField(json, "localId");
  auto idToken = textField(json, "idToken");
  // An answer without a uid or ID token is no sign-in, even with status 200: the uid identifies
  // the user and the lookup needs the token.
  if (!uid || uid->empty() || !idToken)
    return authError(kInternalError, "INTERNAL_ERROR: the sign-in answer has no user");
  // The display name stays empty until the lookup. The sign-in key comes from the email as
  // entered, not from the one in the answer.
  Session session{
      CurrentUser{AuthUser{*uid, textField(json, "email"), std::nullopt}, signInKey(email)},
      textField(json, "refreshToken").value_or("")};
  // Copies the refresh token before the session is moved away on the next line. The lookup's error
  // texts must hide the new tokens too.
  std::vector<std::string> allSecrets{password, config.apiKey, *idToken, session.refreshToken};
  return finishWithLookup(config, std::move(session), *idToken, allSecrets);
}

std::variant<IdentityToolkitClient::Session, AuthError> IdentityToolkitClient::signInWithIdp(
    const ServiceConfig& config, const AuthCredential& credential) {
  // The token is listed raw and encoded because the request carries the encoded form, and an error
  // message may quote either one.
  const std::vector<std::string> secrets{credential.accessToken, formEncode(credential.accessToken),
                                         config.apiKey};
  // postBody is a form body inside a JSON string, so its values are percent-encoded first and JSON
  // escaping comes on top. A token "a/b" is sent as access_token=a%2Fb.
  Json body{{"postBody", "access_token=" + formEncode(credential.accessToken) +
                             "&providerId=" + formEncode(credential.providerId)},
            {"requestUri", "http://localhost"},
            {"returnIdpCredential", true},
            {"returnSecureToken", true}};
  auto answer = call(identityToolkitUrl("accounts:signInWithIdp?key=" + formEncode(config.apiKey)),
                     body, options_, secrets);
  if (auto* error = std::get_if<AuthError>(&answer)) return *error;
  const Json& json = std::get<Json>(answer);
  // The service can refuse with status 200, which call() passes on as a success. A missing ID
  // token reveals that case, and the other fields tell why.
  auto idToken = textField(json, "idToken");
  if (!idToken) {
    // The account exists with other credentials and must be linked first.
    if (json.value("needConfirmation", false))
      return authError(codeForMessage("NEED_CONFIRMATION"), "NEED_CONFIRMATION");
    if (auto message = textField(json, "errorMessage"))
      return authError(codeForMessage(*message), redact(*message, secrets));
    return authError(kInternalError, "INTERNAL_ERROR: the sign-in answer has no user");
  }
  auto uid = textField(json, "localId");
  if (!uid || uid->empty())
    return authError(kInternalError, "INTERNAL_ERROR: the sign-in answer has no user");
  Session session{
      CurrentUser{AuthUser{*uid, textField(json, "email"), std::nullopt}, signInKey(credential)},
      textField(json, "refreshToken").value_or("")};
  auto allSecrets = secrets;
  allSecrets.push_back(*idToken);
  allSecrets.push_back(session.refreshToken);
  return finishWithLookup(config, std::move(session), *idToken, allSecrets);
}

// The sign-in answers carry no display name: the account's record has it.
std::variant<IdentityToolkitClient::Session, AuthError> IdentityToolkitClient::finishWithLookup(
    const ServiceConfig& config, Session session, const std::string& idToken,
    const std::vector<std::string>& secrets) {
  auto answer = call(identityToolkitUrl("accounts:lookup?key=" + formEncode(config.apiKey)),
                     Json{{"idToken", idToken}}, options_, secrets);
  // A failed lookup fails the whole sign-in. run() stores a session only on success, so the
  // earlier one stays in place.
  if (auto* error = std::get_if<AuthError>(&answer)) return *error;
  const Json& json = std::get<Json>(answer);
  auto users = json.find("users");
  if (users == json.end() || !users->is_array() || users->empty() || !(*users)[0].is_object())
    return authError(kInternalError, "INTERNAL_ERROR: the account lookup found no user");
  const Json& user = (*users)[0];
  // The record's email wins, but the one from the sign-in answer is kept if the record has none.
  // The display name has no such fallback.
  if (auto email = textField(user, "email")) session.current.user.email = email;
  session.current.user.displayName = textField(user, "displayName");
  return session;
}

void IdentityToolkitClient::keep(const ServiceConfig& config, const Session& session) {
  if (!keychain_) return;
  Json record{{"uid", session.current.user.uid},
              {"signedInWith", session.current.signedInWith},
              {"refreshToken", session.refreshToken}};
  // Absent values are left out of the record, and configure() reads a missing field back as
  // nullopt.
  if (session.current.user.email) record["email"] = *session.current.user.email;
  if (session.current.user.displayName) record["displayName"] = *session.current.user.displayName;
  // Not kept is not fatal: the next launch signs in again.
  keychain_->store(kSignedInUserSchema, keptUserAttributes(config), "Heartwell widget sign-in",
                   record.dump());
}

}  // namespace hw::platform
