#pragma once

#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "identity/auth_service.h"

namespace hw::test {

// An authentication service whose sign-ins wait until the test completes them, on a
// thread of their own as the real client's do.
class FakeAuthService final : public identity::AuthService {
 public:
  struct Call {
    std::string method;  // "password" or the provider id
    std::string account;
    std::string secret;
    friend bool operator==(const Call&, const Call&) = default;
  };

  ~FakeAuthService() override { joinCompletions(); }

  // Waits for the completions started by completeSoon.
  void joinCompletions() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& thread : threads) thread.join();
  }

  void configure() override {
    std::lock_guard lock(mutex_);
    ++configures_;
  }
  std::optional<identity::CurrentUser> currentUser() override {
    std::lock_guard lock(mutex_);
    return current_;
  }
  void signIn(const std::string& email, const std::string& password,
              identity::SignInCompletion completion) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({"password", email, password});
    pending_.push_back({std::move(completion), identity::signInKey(email)});
  }
  void signIn(const identity::AuthCredential& credential,
              identity::SignInCompletion completion) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({credential.providerId, "", credential.accessToken});
    pending_.push_back({std::move(completion), identity::signInKey(credential)});
  }
  void signOut() override {
    std::lock_guard lock(mutex_);
    ++signOuts_;
    current_.reset();
  }

  // Completes the oldest sign-in under way on a new thread and waits for that thread. A
  // successful one makes its user the current user, as the service does.
  void complete(std::optional<AuthUser> user, std::optional<AuthError> error = std::nullopt) {
    Pending next;
    {
      std::lock_guard lock(mutex_);
      next = std::move(pending_.front());
      pending_.pop_front();
      if (user) current_ = identity::CurrentUser{*user, next.key};
    }
    std::thread([&] {
      next.completion(user ? std::optional(identity::SignInResult{*user}) : std::nullopt, error);
    }).join();
  }
  // Completes it later on its own thread, without waiting.
  void completeSoon(AuthUser user) {
    Pending next;
    {
      std::lock_guard lock(mutex_);
      next = std::move(pending_.front());
      pending_.pop_front();
      current_ = identity::CurrentUser{user, next.key};
      threads_.emplace_back([next = std::move(next), user] {
        next.completion(identity::SignInResult{user}, std::nullopt);
      });
    }
  }

  void setCurrent(std::optional<identity::CurrentUser> current) {
    std::lock_guard lock(mutex_);
    current_ = std::move(current);
  }
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  size_t pendingCount() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
  }
  int configures() const {
    std::lock_guard lock(mutex_);
    return configures_;
  }
  int signOuts() const {
    std::lock_guard lock(mutex_);
    return signOuts_;
  }

 private:
  struct Pending {
    identity::SignInCompletion completion;
    std::string key;
  };
  mutable std::mutex mutex_;
  std::optional<identity::CurrentUser> current_;
  std::vector<Call> calls_;
  std::deque<Pending> pending_;
  std::vector<std::thread> threads_;
  int configures_ = 0;
  int signOuts_ = 0;
};

}  // namespace hw::test
