/*
 * Failure reasons as plain constexpr values, each convertible to a number and to a text name
 * without allocating.
 */
#pragma once

#include <cstdint>
#include <string_view>

namespace hw {

// Why no memory could be shown. The code is the case's position.
enum class TodayAuthError : int32_t {
  authenticationInProgress = 0,
  noSuitableCredentials = 1,
  firebaseNotInitialized = 2,
  unexpectedFirebaseError = 3,
  cannotAuthenticate = 4,
  emptyResponse = 5,
};

inline constexpr std::string_view kTodayAuthErrorDomain = "HeartwellWidgetExtension.TodayAuthError";

constexpr int32_t code(TodayAuthError error) { return static_cast<int32_t>(error); }

// The views point at string literals, so callers may keep them for the program's lifetime.
constexpr std::string_view caseName(TodayAuthError error) {
  // Without a default label, compilers that check enum switches can warn when a new case lacks a
  // name.
  switch (error) {
    case TodayAuthError::authenticationInProgress:
      return "authenticationInProgress";
    case TodayAuthError::noSuitableCredentials:
      return "noSuitableCredentials";
    case TodayAuthError::firebaseNotInitialized:
      return "firebaseNotInitialized";
    case TodayAuthError::unexpectedFirebaseError:
      return "unexpectedFirebaseError";
    case TodayAuthError::cannotAuthenticate:
      return "cannotAuthenticate";
    case TodayAuthError::emptyResponse:
      return "emptyResponse";
  }
  // Reached only by a value outside the enumerators, such as 9 cast to the enum.
  return "unknown";
}

}  // namespace hw
