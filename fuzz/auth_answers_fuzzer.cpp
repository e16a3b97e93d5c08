// Feeds arbitrary answers of the authentication service to the client's readers. The first
// byte picks the HTTP status; the rest is the body. Error messages must never carry a secret.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "identity/identity_toolkit_answers.h"

namespace {

const std::vector<std::string>& secrets() {
  static const std::vector<std::string> list{"pw-secret", "tok-secret", "key-secret"};
  return list;
}

template <typename Answer>
void check(const std::variant<Answer, hw::AuthError>& outcome) {
  if (const auto* error = std::get_if<hw::AuthError>(&outcome)) {
    for (const auto& secret : secrets())
      if (error->message.find(secret) != std::string::npos) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const long statuses[] = {200, 400, 401, 403, 404, 500, 503, 0};
  const long status = statuses[data[0] % (sizeof statuses / sizeof statuses[0])];
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);

  check(hw::identity::readPasswordSignInAnswer(status, body, secrets()));
  check(hw::identity::readIdpSignInAnswer(status, body, secrets()));
  check(hw::identity::readLookupAnswer(status, body, secrets()));
  return 0;
}
