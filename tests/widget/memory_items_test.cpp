/*
 * Pins down the number, name and domain a sign-in error carries once it becomes a general
 * AuthError, and keeps an empty item list apart from a failed load. The tests work on plain
 * values, with no fixture and no shared state.
 */
#include <gtest/gtest.h>

#include "moments/auth_types.h"
#include "moments/load_result.h"
#include "moments/today_auth_error.h"

namespace hw::widget {
namespace {

TEST(TodayAuthError, CodesFollowTheDeclaredOrderInItsDomain) {
  struct Case {
    TodayAuthError error;
    int32_t code;
    const char* name;
  };
  // A code that shifts, say emptyResponse from 5 to 6, fails here even when its name is still
  // right.
  const Case cases[] = {
      {TodayAuthError::authenticationInProgress, 0, "authenticationInProgress"},
      {TodayAuthError::noSuitableCredentials, 1, "noSuitableCredentials"},
      {TodayAuthError::firebaseNotInitialized, 2, "firebaseNotInitialized"},
      {TodayAuthError::unexpectedFirebaseError, 3, "unexpectedFirebaseError"},
      {TodayAuthError::cannotAuthenticate, 4, "cannotAuthenticate"},
      {TodayAuthError::emptyResponse, 5, "emptyResponse"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(code(c.error), c.code);
    EXPECT_EQ(caseName(c.error), c.name);
    const auto asError = AuthError::of(c.error);
    EXPECT_EQ(asError.domain, "HeartwellWidgetExtension.TodayAuthError");
    EXPECT_EQ(asError.code, c.code);
  }
}

TEST(ItemsResult, AnEmptyListIsASuccessNotAFailure) {
  const auto empty = ItemsResult::success({});
  const auto failed = ItemsResult::failure(TodayAuthError::cannotAuthenticate);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value().empty());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), TodayAuthError::cannotAuthenticate);
}

}  // namespace
}  // namespace hw::widget
