// The sign-in's states, threads and deliveries, on an in-memory keychain and a service
// whose completions the test controls. The real keyring and emulator are exercised in
// today_auth_services_test.cpp.
#include "auth/today_auth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <type_traits>

#include "auth/fake_auth_service.h"
#include "auth/fake_keychain.h"
#include "auth/today_connectivity.h"
#include "support/test_env.h"

namespace hw::auth {
namespace {

using namespace std::chrono_literals;
using State = TodayAuth::State;
using Call = test::FakeAuthService::Call;

const std::string kNilLine = "Error: handleAuthenticationError: nil whenAuthenticated callbacks";
const AuthUser kAlice{"uid-alice", "alice@example.com", "Alice"};

// What one request received.
struct Answer {
  // Guards the fields because an answer can be recorded on a request's own thread while the test
  // thread polls answers(). Tests read the other fields directly, once deliveries have run.
  std::mutex mutex;
  int count = 0;
  std::optional<AuthUser> user;
  std::optional<AuthError> error;
  bool onMainQueue = false;
  std::thread::id thread;

  TodayAuth::Success success() {
    // The callbacks hold a pointer to this Answer, so it must stay at the same address until its
    // delivery has run.
    return [this](const AuthUser& u) { record(u, std::nullopt); };
  }
  TodayAuth::Failure failure() {
    return [this](const AuthError& e) { record(std::nullopt, e); };
  }
  int answers() {
    std::lock_guard lock(mutex);
    return count;
  }

 private:
  void record(std::optional<AuthUser> u, std::optional<AuthError> e) {
    std::lock_guard lock(mutex);
    // Counting rather than setting a flag lets a test catch a second answer, which would also
    // overwrite the user and error of the first.
    ++count;
    user = std::move(u);
    error = std::move(e);
    onMainQueue = env::MainQueue::onMainQueue();
    thread = std::this_thread::get_id();
  }
};

// Drives one TodayAuth over fakes: a request leaves its sign-in open until the test calls
// service.complete, and the outcome reaches the Answer when drain runs the main queue.
class TodayAuthTest : public ::testing::Test {
 protected:
  // Runs after the members below are built, so whatever their construction printed is dropped and
  // tests can compare the console's full contents.
  TodayAuthTest() { t.console.clear(); }

  void store(const std::string& key, const std::string& value) {
    (void)keychain.store(kCredentialSchema,
                         sharedItemAttributes(kKeychainService, kKeychainAccessGroup, key), "",
                         value);
  }
  void storeEmailPair() {
    store(kKeychainEmailKey, "alice@example.com");
    store(kKeychainPasswordKey, "alice-password");
  }
  void storeFacebookPair() {
    store(kKeychainFacebookKey, "fb-user");
    store(kKeychainFacebookTokenKey, "fb-token");
  }
  void request(Answer& answer) { auth.authenticate(answer.success(), answer.failure()); }
  void drain() { t.executor.mainQueue().drain(50ms); }

  test::TestEnv t;
  test::FakeKeychain keychain;
  test::FakeAuthService service;
  // Members are initialized in declaration order, so this initializer puts the fakes into the
  // environment before manager and auth are constructed from it. It must stay after keychain and
  // service and before those two; the bool only carries the initializer.
  bool wired = [this] {
    t.env.keychain = &keychain;
    t.env.auth = &service;
    return true;
  }();
  KeychainManager manager{t.env};
  TodayAuth auth{t.env, manager};
};

TEST_F(TodayAuthTest, FirstRequestSignsInWithEmailAndAnswersOnTheMainQueue) {
  storeEmailPair();
  EXPECT_EQ(auth.state(), std::nullopt);
  Answer answer;
  request(answer);
  EXPECT_EQ(service.configures(), 1);
  EXPECT_EQ(service.calls(),
            (std::vector<Call>{{"password", "alice@example.com", "alice-password"}}));
  EXPECT_EQ(auth.state(), State::authenticating);
  drain();
  EXPECT_EQ(answer.answers(), 0);

  service.complete(kAlice);
  EXPECT_EQ(auth.state(), State::ready);
  EXPECT_EQ(answer.answers(), 0) << "delivered on the main queue, not the completion thread";
  drain();
  EXPECT_EQ(answer.answers(), 1);
  EXPECT_EQ(answer.user, kAlice);
  EXPECT_TRUE(answer.onMainQueue);
}

// Empty calls mark a case in which no sign-in may start and the request must fail with
// noSuitableCredentials.
struct ChoiceCase {
  std::string name;
  bool email, facebookKey, facebookToken;
  std::vector<Call> calls;
};

TEST_F(TodayAuthTest, ChoosesEmailThenFacebookElseReportsNoCredentials) {
  const std::vector<ChoiceCase> cases = {
      {"both", true, true, true, {{"password", "alice@example.com", "alice-password"}}},
      {"Facebook only", false, true, true, {{"facebook.com", "", "fb-token"}}},
      {"Facebook token without key", false, false, true, {}},
      {"Facebook key without token", false, true, false, {}},
      {"nothing", false, false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fakes, environment and subject are new for each case, since the fixture's auth would carry
    // its state, its user and the stored items into the next one. The fakes are wired in before
    // the manager and subject are built.
    test::FakeKeychain keys;
    test::FakeAuthService svc;
    test::TestEnv env;
    env.env.keychain = &keys;
    env.env.auth = &svc;
    KeychainManager credentials(env.env);
    TodayAuth subject(env.env, credentials);
    auto put = [&](const char* key, const char* value) {
      (void)keys.store(kCredentialSchema,
                       sharedItemAttributes(kKeychainService, kKeychainAccessGroup, key), "",
                       value);
    };
    if (c.email)
      put(kKeychainEmailKey, "alice@example.com"), put(kKeychainPasswordKey, "alice-password");
    // The two Facebook items are stored separately because a sign-in needs both: a token alone or
    // a key alone must count as no credentials.
    if (c.facebookKey) put(kKeychainFacebookKey, "fb-user");
    if (c.facebookToken) put(kKeychainFacebookTokenKey, "fb-token");

    Answer answer;
    subject.authenticate(answer.success(), answer.failure());
    EXPECT_EQ(svc.calls(), c.calls);
    if (c.calls.empty()) {
      env.executor.mainQueue().drain(50ms);
      EXPECT_EQ(answer.answers(), 1);
      ASSERT_TRUE(answer.error);
      EXPECT_EQ(answer.error->today, TodayAuthError::noSuitableCredentials);
      EXPECT_TRUE(answer.onMainQueue);
      EXPECT_EQ(subject.state(), State::initializingFirebase);
    } else {
      svc.complete(kAlice);
      env.executor.mainQueue().drain(50ms);
      EXPECT_EQ(answer.user, kAlice);
    }
  }
}

TEST_F(TodayAuthTest, RequestWithAUserAtHandIsAnsweredAtOnceOnTheCallersThread) {
  storeEmailPair();
  Answer first;
  request(first);
  service.complete(kAlice);
  drain();
  ASSERT_EQ(first.user, kAlice);

  // A user is now at hand, so this request is answered inside authenticate, without the main
  // queue, a new sign-in or another configure call.
  Answer second;
  request(second);
  EXPECT_EQ(second.answers(), 1) << "answered before authenticate returned";
  EXPECT_EQ(second.user, kAlice);
  EXPECT_EQ(second.thread, std::this_thread::get_id());
  EXPECT_FALSE(second.onMainQueue);
  EXPECT_EQ(service.calls().size(), 1u);
  EXPECT_EQ(service.configures(), 1);
  drain();
  // An empty console after the drain shows that no second delivery was queued; one would have
  // found no waiting request and printed kNilLine.
  EXPECT_EQ(t.console.lines(), std::vector<std::string>{});
}

TEST_F(TodayAuthTest, FailedSignInPassesTheServiceErrorAndTheNextRequestSignsInAgain) {
  storeEmailPair();
  const AuthError wrongPassword{std::nullopt, "FIRAuthErrorDomain", 17009, "INVALID_PASSWORD"};
  Answer first;
  request(first);
  service.complete(std::nullopt, wrongPassword);
  // A failed sign-in also ends in ready. Ready without a user makes the next request start a new
  // sign-in, as the second call below shows.
  EXPECT_EQ(auth.state(), State::ready);
  drain();
  ASSERT_TRUE(first.error);
  EXPECT_EQ(first.error->description(), wrongPassword.description());

  Answer second;
  request(second);
  EXPECT_EQ(service.calls().size(), 2u);
  EXPECT_EQ(auth.state(), State::authenticating);
  service.complete(std::nullopt, std::nullopt);  // neither a result nor an error
  drain();
  ASSERT_TRUE(second.error);
  EXPECT_EQ(second.error->today, TodayAuthError::unexpectedFirebaseError);
  EXPECT_EQ(service.configures(), 1);
}

// Calls the delivery methods directly while the pending slot is empty; each must print one line
// and call nobody back.
TEST_F(TodayAuthTest, DeliveryWithoutAPendingRequestOnlyPrints) {
  auth.handleAuthenticated(kAlice);
  auth.handleAuthenticationError(AuthError::of(TodayAuthError::noSuitableCredentials));
  drain();
  EXPECT_EQ(t.console.lines(), (std::vector<std::string>{kNilLine, kNilLine}));
}

// Requests that arrive during a sign-in displace each other from the pending slot; each
// still gets exactly one answer, the sign-in's own outcome, oldest first.
TEST_F(TodayAuthTest, DisplacedRequestsGetTheSameOutcomeOnce) {
  storeEmailPair();
  std::vector<std::string> order;
  auto named = [&](std::string name) {
    return std::pair{TodayAuth::Success([&order, name](const AuthUser&) { order.push_back(name); }),
                     TodayAuth::Failure(
                         [&order, name](const AuthError&) { order.push_back(name + " failed"); })};
  };
  // The first request opens the sign-in; the other two find it authenticating and only take over
  // the pending slot, so three requests make one service call.
  for (const char* name : {"first", "second", "third"}) {
    auto [success, failure] = named(name);
    auth.authenticate(success, failure);
  }
  EXPECT_EQ(service.calls().size(), 1u) << "one sign-in answers them all";
  service.complete(kAlice);
  drain();
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(t.console.lines(), std::vector<std::string>{});
}

// A request that arrives while an earlier outcome is still queued for delivery displaces
// the earlier request and starts a new sign-in: the queued outcome answers both, and the
// new sign-in's outcome then finds no one waiting.
TEST_F(TodayAuthTest, RequestDuringAQueuedDeliveryIsAnsweredOnce) {
  storeEmailPair();
  const AuthError failed{std::nullopt, "FIRAuthErrorDomain", 17020, "NETWORK_ERROR: refused"};
  Answer first, second;
  request(first);
  service.complete(std::nullopt, failed);  // delivery queued, not yet run
  request(second);                         // ready without a user: signs in again
  EXPECT_EQ(service.calls().size(), 2u);
  drain();
  EXPECT_EQ(first.answers(), 1);
  EXPECT_EQ(second.answers(), 1);
  // The second request gets the first sign-in's error although its own sign-in is still open.
  EXPECT_EQ(second.error->message, "NETWORK_ERROR: refused");
  service.complete(kAlice);
  drain();
  EXPECT_EQ(first.answers(), 1);
  EXPECT_EQ(second.answers(), 1);
  EXPECT_EQ(t.console.lines(), std::vector<std::string>{kNilLine});
}

TEST_F(TodayAuthTest, KeptUserIsUsedOnlyForTheCredentialsItWasSignedInWith) {
  storeEmailPair();
  // Kept from an earlier launch for the same e-mail (its case does not matter).
  service.setCurrent(identity::CurrentUser{kAlice, identity::signInKey("Alice@Example.com")});
  Answer same;
  request(same);
  EXPECT_EQ(auth.state(), State::ready);
  EXPECT_TRUE(service.calls().empty());
  drain();
  EXPECT_EQ(same.user, kAlice);
  // A kept user found on the first request is delivered through the main queue, unlike the
  // immediate answer a later request gets.
  EXPECT_TRUE(same.onMainQueue);
}

TEST_F(TodayAuthTest, KeptUserOfAnotherAccountIsSignedOutAndTheStoredOneSignsIn) {
  storeEmailPair();
  // The key made from Bob's e-mail does not match the stored one for Alice, so one sign-out and
  // one password sign-in are expected.
  service.setCurrent(identity::CurrentUser{{"uid-bob", "bob@example.com", "Bob"},
                                           identity::signInKey("bob@example.com")});
  Answer answer;
  request(answer);
  EXPECT_EQ(service.signOuts(), 1);
  EXPECT_EQ(service.calls(),
            (std::vector<Call>{{"password", "alice@example.com", "alice-password"}}));
  service.complete(kAlice);
  drain();
  EXPECT_EQ(answer.user, kAlice);

  // A kept Facebook user is tied to its token the same way.
  EXPECT_EQ(identity::signInKey(identity::facebookCredential("t1")),
            identity::signInKey(identity::facebookCredential("t1")));
  EXPECT_NE(identity::signInKey(identity::facebookCredential("t1")),
            identity::signInKey(identity::facebookCredential("t2")));
  EXPECT_EQ(identity::signInKey(identity::facebookCredential("t1")).find("t1"), std::string::npos);
}

TEST_F(TodayAuthTest, WithoutStoredCredentialsAKeptUserIsNotUsed) {
  // This key would match Alice's stored e-mail, but nothing is stored to compare it with, so the
  // request fails rather than showing her.
  service.setCurrent(identity::CurrentUser{kAlice, identity::signInKey("alice@example.com")});
  Answer answer;
  request(answer);
  drain();
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.error->today, TodayAuthError::noSuitableCredentials);
}

// Many requests from many threads at once: the client is configured once and every
// request is answered exactly once.
TEST_F(TodayAuthTest, ConcurrentRequestsAreEachAnsweredOnce) {
  storeEmailPair();
  constexpr int kThreads = 8;
  // Answer holds a mutex and can't be moved, so the vector is built at its final size; the
  // callbacks' pointers into it stay valid too.
  std::vector<Answer> answers(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  std::atomic<bool> stop{false};
  // Keeps completing sign-ins until told to stop, as one may not be enough: a request that comes
  // in while an outcome is queued starts another.
  std::thread completer([&] {
    while (!stop.load()) {
      if (service.pendingCount() > 0) service.completeSoon(kAlice);
      std::this_thread::sleep_for(1ms);
    }
  });
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      request(answers[i]);
    });
  // Joining first works because authenticate returns without waiting for the main queue, which is
  // run only afterwards.
  for (auto& thread : threads) thread.join();
  // Runs queued deliveries until each request has an answer; the time limit turns a lost answer
  // into a failure rather than a hang.
  const bool allAnswered = t.executor.mainQueue().runUntil(
      [&] {
        for (auto& a : answers)
          if (a.answers() == 0) return false;
        return true;
      },
      20s);
  stop.store(true);
  completer.join();
  // Completions still under way call into `auth`: let them finish while it exists.
  service.joinCompletions();
  // Late outcomes are delivered before the counts are checked, so a duplicate answer would show as
  // a count of two.
  drain();
  EXPECT_TRUE(allAnswered);
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(answers[i].answers(), 1) << "request " << i;
    EXPECT_EQ(answers[i].user, kAlice)
        << "request " << i << ": " << (answers[i].error ? answers[i].error->description() : "");
  }
  EXPECT_EQ(service.configures(), 1);
}

// The shared data model's connectivity flag starts unset; its reachability watcher holds
// nothing.
TEST(TodayConnectivityTest, StartsNotSetUp) {
  TodayConnectivity connectivity;
  EXPECT_FALSE(connectivity.didSetup);
  connectivity.didSetup = true;
  EXPECT_TRUE(connectivity.didSetup);
  // Checked at compile time: giving the type a data member breaks the build of this test.
  static_assert(std::is_empty_v<ReachabilityManager>);
}

}  // namespace
}  // namespace hw::auth
