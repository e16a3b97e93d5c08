#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

// Tests that talk to the real services run only where scripts/with-services started them,
// and skip cleanly elsewhere.
#define HW_REQUIRE_KEYRING()                                               \
  do {                                                                     \
    if (!std::getenv("HW_TEST_KEYRING"))                                   \
      GTEST_SKIP() << "no test keyring (run under scripts/with-services)"; \
  } while (0)

#define HW_REQUIRE_EMULATOR()                                               \
  do {                                                                      \
    if (!std::getenv("FIREBASE_AUTH_EMULATOR_HOST"))                        \
      GTEST_SKIP() << "no auth emulator (run under scripts/with-services)"; \
  } while (0)
