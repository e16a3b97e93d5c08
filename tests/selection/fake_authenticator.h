#pragma once

#include <deque>
#include <mutex>
#include <variant>

#include "env/executor.h"
#include "moments/auth_types.h"

namespace hw::test {

// Answers sign-in requests with scripted outcomes, in order; the last one repeats.
class FakeAuthenticator final : public Authenticator {
 public:
  enum class Delivery {
    atOnce,       // on the caller's thread before authenticate returns
    onMainQueue,  // later, from the main queue
    onPool,       // later, from a background thread (a service's callback thread)
    twice,        // the outcome at once, and then again
    both,         // success and then error, at once
    never,        // drops the callbacks unanswered
  };
  using Outcome = std::variant<AuthUser, AuthError>;

  FakeAuthenticator(env::Executor& executor, Outcome outcome, Delivery delivery = Delivery::atOnce)
      : executor_(executor), delivery_(delivery) {
    outcomes_.push_back(std::move(outcome));
  }

  // Queues an outcome for a later request.
  void then(Outcome outcome) {
    std::lock_guard lock(mutex_);
    outcomes_.push_back(std::move(outcome));
  }

  int calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  void authenticate(std::function<void(const AuthUser&)> success,
                    std::function<void(const AuthError&)> error) override {
    Outcome outcome;
    {
      std::lock_guard lock(mutex_);
      ++calls_;
      outcome = outcomes_.front();
      if (outcomes_.size() > 1) outcomes_.pop_front();
    }
    auto deliver = [success, error, outcome] {
      if (const auto* user = std::get_if<AuthUser>(&outcome)) {
        success(*user);
      } else {
        error(std::get<AuthError>(outcome));
      }
    };
    switch (delivery_) {
      case Delivery::atOnce:
        deliver();
        break;
      case Delivery::onMainQueue:
        executor_.postMain(deliver);
        break;
      case Delivery::onPool:
        executor_.postBackground(deliver);
        break;
      case Delivery::twice:
        deliver();
        deliver();
        break;
      case Delivery::both:
        success(AuthUser{"u", std::nullopt, std::nullopt});
        error(AuthError::of(TodayAuthError::unexpectedFirebaseError));
        break;
      case Delivery::never:
        break;
    }
  }

 private:
  env::Executor& executor_;
  Delivery delivery_;
  mutable std::mutex mutex_;
  std::deque<Outcome> outcomes_;
  int calls_ = 0;
};

}  // namespace hw::test
