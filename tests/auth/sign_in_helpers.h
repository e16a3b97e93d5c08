#pragma once

#include <future>
#include <optional>

#include "identity/auth_service.h"
#include "support/temp_dir.h"

namespace hw::test {

struct SignInOutcome {
  std::optional<identity::SignInResult> result;
  std::optional<AuthError> error;
};

// Runs one sign-in of `service` and waits for its completion.
template <typename Start>
SignInOutcome waitForSignIn(Start start) {
  std::promise<SignInOutcome> promise;
  auto future = promise.get_future();
  start([&promise](std::optional<identity::SignInResult> r, std::optional<AuthError> e) {
    promise.set_value(SignInOutcome{std::move(r), std::move(e)});
  });
  return future.get();
}

// Writes a service configuration file into `dir` and gives its path.
std::filesystem::path writeServiceConfig(const TempDir& dir, const std::string& apiKey,
                                         const std::string& projectId);

}  // namespace hw::test
