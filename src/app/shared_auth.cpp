// The sign-in's process-wide objects: the keychain credentials (whose making runs the
// one-time migration, in the app's process only) and the widget's sign-in.

#include "auth/keychain_manager.h"
#include "auth/today_auth.h"
#include "env/env.h"

namespace hw::auth {

KeychainManager& KeychainManager::shared() {
  // A function-local static: made once even when several threads ask at the same time.
  static KeychainManager instance(env::Env::production());
  return instance;
}

TodayAuth& TodayAuth::shared() {
  static TodayAuth instance(env::Env::production(), KeychainManager::shared());
  return instance;
}

}  // namespace hw::auth
