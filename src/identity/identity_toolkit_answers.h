#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "moments/auth_types.h"

namespace hw::identity {

// The service errors' domain; codes follow the service's client library.
inline constexpr const char* kAuthErrorDomain = "FIRAuthErrorDomain";

// What a successful sign-in answer carries. Holds tokens: never print it.
struct SignInAnswer {
  std::string uid;
  std::optional<std::string> email;
  std::string idToken;
  std::string refreshToken;  // empty when the answer has none
};

// What an account lookup answer carries about the account.
struct AccountAnswer {
  std::optional<std::string> email;  // nothing when the record has no e-mail text
  std::optional<std::string> displayName;
};

// The readers of the service's answers: the HTTP status and body of one call. Anything that
// is not the expected answer becomes an AuthError in kAuthErrorDomain whose message is the
// service's own, with every one of `secrets` blotted out, or names what was wrong.
std::variant<SignInAnswer, AuthError> readPasswordSignInAnswer(
    long status, const std::string& body, const std::vector<std::string>& secrets);
std::variant<SignInAnswer, AuthError> readIdpSignInAnswer(long status, const std::string& body,
                                                          const std::vector<std::string>& secrets);
std::variant<AccountAnswer, AuthError> readLookupAnswer(long status, const std::string& body,
                                                        const std::vector<std::string>& secrets);

// The error of a call that got no usable answer.
AuthError networkError(std::string message);

// `text` with every occurrence of a non-empty secret replaced by "<redacted>".
std::string redact(std::string text, const std::vector<std::string>& secrets);

}  // namespace hw::identity
