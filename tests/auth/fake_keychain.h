/*
 * Keeps secrets in a map behind one mutex and finds them by attribute subset, so keychain code can
 * be tested without a running keyring. Reads and store attempts are counted, and a test can make
 * stores fail or watch them through onStore. That hook runs while the mutex is held, so it must
 * not call back into the same object.
 */
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "keychain/keychain.h"

namespace hw::test {

// An in-memory keychain with the Secret Service's matching rule (an item matches when its
// attributes include the query's), for unit seams and for injecting write failures.
class FakeKeychain final : public keychain::Keychain {
 public:
  std::optional<std::string> read(std::string_view schema,
                                  const keychain::SecretAttributes& attributes) override {
    std::lock_guard lock(mutex_);
    ++reads_;
    // When several items match, the first in the map's key order is returned.
    for (const auto& [key, secret] : items_)
      if (key.first == schema && includes(key.second, attributes)) return secret;
    return std::nullopt;
  }

  env::Status store(std::string_view schema, const keychain::SecretAttributes& attributes,
                    std::string_view, std::string_view secret) override {
    std::lock_guard lock(mutex_);
    // Counted ahead of the hook and the refusal, so a failed attempt still shows in stores().
    ++stores_;
    if (onStore) onStore();
    if (failStores_)
      return env::Status(env::StatusCode::permissionDenied, "the store is read-only");
    // The key is the schema plus the full attribute set: the same set replaces the secret, while
    // one extra attribute makes a second item.
    items_[{std::string(schema), attributes}] = std::string(secret);
    return {};
  }

  env::Status remove(std::string_view schema,
                     const keychain::SecretAttributes& attributes) override {
    std::lock_guard lock(mutex_);
    std::erase_if(items_, [&](const auto& item) {
      return item.first.first == schema && includes(item.first.second, attributes);
    });
    return {};
  }

  void failStores(bool fail) {
    std::lock_guard lock(mutex_);
    failStores_ = fail;
  }
  int stores() const {
    std::lock_guard lock(mutex_);
    return stores_;
  }
  int reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }

  // Runs inside every store, before it takes effect.
  std::function<void()> onStore;

 private:
  // A query of service alone matches an item with service and scope, but not the other way round.
  // An empty query matches everything.
  static bool includes(const keychain::SecretAttributes& item,
                       const keychain::SecretAttributes& query) {
    for (const auto& [name, value] : query) {
      auto found = item.find(name);
      if (found == item.end() || found->second != value) return false;
    }
    return true;
  }

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, keychain::SecretAttributes>, std::string> items_;
  bool failStores_ = false;
  int stores_ = 0;
  int reads_ = 0;
};

}  // namespace hw::test
