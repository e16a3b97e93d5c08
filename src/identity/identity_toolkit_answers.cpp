/*
 * Turns the HTTP status and JSON body of a sign-in or lookup call into a typed answer or an
 * AuthError. Each reader first goes through answerObject, which settles failed statuses and
 * malformed bodies, and then checks the fields its own answer needs. Messages from the service get
 * a numeric code by their first word and are redacted before they enter an error.
 */
#include "identity/identity_toolkit_answers.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <utility>

namespace hw::identity {

namespace {

using Json = nlohmann::json;

constexpr int64_t kNetworkError = 17020;
constexpr int64_t kInternalError = 17999;

AuthError authError(int64_t code, std::string message) {
  return AuthError{std::nullopt, kAuthErrorDomain, code, std::move(message)};
}

// The client library's code for the service's message, by its first word
// ("TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account ...").
int64_t codeForMessage(const std::string& message) {
  // Without a space or colon the search gives npos and substr keeps the whole message, so a bare
  // INVALID_PASSWORD still finds 17009.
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
  for (const auto& [name, code] : codes)
    if (word == name) return code;
  // A word that is not in the table loses only its code: callers put the service's text in the
  // error's message.
  return kInternalError;
}

// A field of another type, such as null or a number, counts as missing; calling get on it as a
// string would throw.
std::optional<std::string> textField(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The answer's JSON object, or the error value it comes to.
std::variant<Json, AuthError> answerObject(long status, const std::string& body,
                                           const std::vector<std::string>& secrets) {
  // With exceptions turned off, a body that is not JSON gives a discarded value, which fails the
  // is_object tests below.
  Json answer = Json::parse(body, nullptr, false);
  if (status != 200) {
    if (answer.is_object()) {
      // The service's text sits one level down, as message inside the error object.
      auto error = answer.find("error");
      if (error != answer.end() && error->is_object()) {
        if (auto message = textField(*error, "message"))
          return authError(codeForMessage(*message), redact(*message, secrets));
      }
    }
    // Reached when the body offers no message: a 502 with an HTML page becomes "INTERNAL_ERROR:
    // HTTP status 502".
    return authError(kInternalError, "INTERNAL_ERROR: HTTP status " + std::to_string(status));
  }
  if (!answer.is_object()) return authError(kInternalError, "INTERNAL_ERROR: malformed answer");
  return answer;
}

AuthError noUser() {
  return authError(kInternalError, "INTERNAL_ERROR: the sign-in answer has no user");
}

}  // namespace

AuthError networkError(std::string message) { return authError(kNetworkError, std::move(message)); }

std::string redact(std::string text, const std::vector<std::string>& secrets) {
  for (const auto& secret : secrets) {
    // An empty secret matches at every position, so the replacing loop below would never end.
    if (secret.empty()) continue;
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
      text.replace(at, secret.size(), "<redacted>");
  }
  return text;
}

std::variant<SignInAnswer, AuthError> readPasswordSignInAnswer(
    long status, const std::string& body, const std::vector<std::string>& secrets) {
  auto answer = answerObject(status, body, secrets);
  if (auto* error = std::get_if<AuthError>(&answer)) return *error;
  const Json& json = std::get<Json>(answer);
  auto uid = textField(json, "localId");
  auto idToken = textField(json, "idToken");
  // A user needs a non-empty uid and a token. The e-mail may be missing, and a missing refresh
  // token becomes an empty string.
  if (!uid || uid->empty() || !idToken) return noUser();
  return SignInAnswer{*uid, textField(json, "email"), *idToken,
                      textField(json, "refreshToken").value_or("")};
}

std::variant<SignInAnswer, AuthError> readIdpSignInAnswer(long status, const std::string& body,
                                                          const std::vector<std::string>& secrets) {
  auto answer = answerObject(status, body, secrets);
  if (auto* error = std::get_if<AuthError>(&answer)) return *error;
  const Json& json = std::get<Json>(answer);
  auto idToken = textField(json, "idToken");
  // Status 200 alone does not mean success here. Without a token the confirmation flag is tried
  // first, then the service's errorMessage, and an answer with neither is reported as having no
  // user.
  if (!idToken) {
    // The account exists with other credentials and must be linked first. Only a true
    // boolean says so; any other value is no answer at all.
    if (auto flag = json.find("needConfirmation");
        flag != json.end() && flag->is_boolean() && flag->get<bool>())
      return authError(codeForMessage("NEED_CONFIRMATION"), "NEED_CONFIRMATION");
    if (auto message = textField(json, "errorMessage"))
      return authError(codeForMessage(*message), redact(*message, secrets));
    return noUser();
  }
  auto uid = textField(json, "localId");
  if (!uid || uid->empty()) return noUser();
  return SignInAnswer{*uid, textField(json, "email"), *idToken,
                      textField(json, "refreshToken").value_or("")};
}

std::variant<AccountAnswer, AuthError> readLookupAnswer(long status, const std::string& body,
                                                        const std::vector<std::string>& secrets) {
  auto answer = answerObject(status, body, secrets);
  if (auto* error = std::get_if<AuthError>(&answer)) return *error;
  const Json& json = std::get<Json>(answer);
  auto users = json.find("users");
  // The order matters: element 0 is read only once the field is known to be a non-empty array.
  if (users == json.end() || !users->is_array() || users->empty() || !(*users)[0].is_object())
    return authError(kInternalError, "INTERNAL_ERROR: the account lookup found no user");
  // Only the first record is used. Either field may be absent without making the lookup fail.
  const Json& user = (*users)[0];
  return AccountAnswer{textField(user, "email"), textField(user, "displayName")};
}

}  // namespace hw::identity
