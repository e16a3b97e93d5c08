// The widget's sign-in end to end: credentials in the test keyring, the real client, and
// the local authentication emulator.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "auth/keyring_fixture.h"
#include "auth/sign_in_helpers.h"
#include "auth/today_auth.h"
#include "identity/identity_toolkit_client.h"
#include "net/json_post.h"
#include "support/http_server.h"

namespace hw::auth {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

const std::string kAlicePassword = "Tr1cky alice pa55 \"quoted\"";
const std::string kBobPassword = "b0b-secret-pass";
const std::string kFayeToken = R"({"sub":"faye-facebook-id"})";
const AuthUser kAlice{"alice-uid", "alice@example.com", "Alice Example"};
const AuthUser kBob{"bob-uid", "bob@example.com", "Bob Example"};

// One launch of the widget: its own client, keychain reader and sign-in object.
struct Launch {
  Launch(const env::Env& base, const identity::IdentityToolkitOptions& options)
      : env(base), client(options, base.executor, base.keychain, base.files) {
    env.auth = &client;
  }
  env::Env env;
  identity::IdentityToolkitClient client;
  KeychainManager manager{env};
  TodayAuth auth{env, manager};
};

struct Outcome {
  std::optional<AuthUser> user;
  std::optional<AuthError> error;
};

class SignInTest : public test::KeyringTest {
 protected:
  void SetUp() override {
    test::KeyringTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    HW_REQUIRE_EMULATOR();
    host = std::getenv("FIREBASE_AUTH_EMULATOR_HOST");
    if (const char* p = std::getenv("HW_EMULATOR_PROJECT")) project = p;
    seed(false);
    options.configFile = test::writeServiceConfig(configDir, "test-api-key", project);
    options.emulatorHost = host;
    options.connectTimeout = 2s;
    options.requestTimeout = 5s;
    ASSERT_TRUE(keychain.remove(identity::kSignedInUserSchema, {{"project", project}}).ok());
  }

  void TearDown() override {
    if (!host.empty()) {
      // Nothing the tests printed may hold a password or a token.
      std::vector<std::string> secrets{kAlicePassword, kBobPassword, kFayeToken};
      if (auto kept = keychain.read(identity::kSignedInUserSchema, {{"project", project}})) {
        const Json record = Json::parse(*kept, nullptr, false);
        if (record.is_object() && record.contains("refreshToken"))
          secrets.push_back(record["refreshToken"].get<std::string>());
      }
      const std::string printed = t.console.text();
      for (const auto& secret : secrets)
        EXPECT_EQ(printed.find(secret), std::string::npos) << "printed a secret";
      (void)keychain.remove(identity::kSignedInUserSchema, {{"project", project}});
    }
    test::KeyringTest::TearDown();
  }

  // The emulator's users, seeded through its admin endpoint.
  void seed(bool aliceDisabled) {
    Json users = Json::array();
    users.push_back({{"localId", kAlice.uid},
                     {"email", *kAlice.email},
                     {"rawPassword", kAlicePassword},
                     {"displayName", *kAlice.displayName},
                     {"disabled", aliceDisabled}});
    users.push_back({{"localId", kBob.uid},
                     {"email", *kBob.email},
                     {"rawPassword", kBobPassword},
                     {"displayName", *kBob.displayName}});
    users.push_back({{"localId", "dora-uid"},
                     {"email", "dora@example.com"},
                     {"rawPassword", kAlicePassword},
                     {"disabled", true}});
    users.push_back(
        {{"localId", "faye-uid"},
         {"displayName", "Faye Book"},
         {"providerUserInfo", {{{"providerId", "facebook.com"}, {"rawId", "faye-facebook-id"}}}}});
    net::JsonPostOptions post;
    post.plainHttp = true;
    post.headers = {"Authorization: Bearer owner"};
    auto response =
        net::postJson("http://" + host + "/identitytoolkit.googleapis.com/v1/projects/" + project +
                          "/accounts:batchCreate",
                      Json{{"users", users}, {"allowOverwrite", true}}.dump(), post);
    ASSERT_EQ(response.status, 200) << response.body;
    ASSERT_EQ(Json::parse(response.body).value("error", Json::array()).size(), 0u) << response.body;
  }

  void storeEmail(const std::string& email, const std::string& password) {
    storeShared(kKeychainEmailKey, email);
    storeShared(kKeychainPasswordKey, password);
  }
  void storeFacebook(const std::string& token) {
    storeShared(kKeychainFacebookKey, "facebook-user");
    storeShared(kKeychainFacebookTokenKey, token);
  }

  std::unique_ptr<Launch> launch(
      std::optional<identity::IdentityToolkitOptions> custom = std::nullopt) {
    return std::make_unique<Launch>(t.env, custom ? *custom : options);
  }

  // One request, waited for on the main queue. Failures are printed the way the widget
  // prints them, so that the secret scan sees the error texts.
  Outcome authenticate(Launch& l) {
    Outcome outcome;
    bool answered = false;
    l.auth.authenticate(
        [&](const AuthUser& user) {
          outcome.user = user;
          answered = true;
        },
        [&](const AuthError& error) {
          outcome.error = error;
          answered = true;
          t.console.writeLine("Authentication failed: " + error.description());
        });
    EXPECT_TRUE(t.executor.mainQueue().runUntil([&] { return answered; }, 15s));
    return outcome;
  }

  std::string host;
  std::string project = "demo-heartwell";
  test::TempDir configDir;
  identity::IdentityToolkitOptions options;
};

struct SuccessCase {
  std::string name;
  bool email, facebook;
  AuthUser user;
};

TEST_F(SignInTest, SignsInWithTheStoredCredentials) {
  const AuthUser faye{"faye-uid", std::nullopt, "Faye Book"};
  const std::vector<SuccessCase> cases = {
      {"e-mail", true, false, kAlice},
      {"Facebook", false, true, faye},
      {"e-mail preferred over Facebook", true, true, kAlice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearCredentials();
    (void)keychain.remove(identity::kSignedInUserSchema, {{"project", project}});
    if (c.email) storeEmail(*kAlice.email, kAlicePassword);
    if (c.facebook) storeFacebook(kFayeToken);
    auto l = launch();
    auto outcome = authenticate(*l);
    ASSERT_TRUE(outcome.user) << (outcome.error ? outcome.error->description() : "");
    EXPECT_EQ(*outcome.user, c.user);
    EXPECT_EQ(l->auth.state(), TodayAuth::State::ready);
  }
}

struct FailureCase {
  std::string name;
  std::string email, password;
  std::string message;
  int64_t code;
};

TEST_F(SignInTest, ServiceErrorsReachTheCallerAsTheirOwnValues) {
  const std::vector<FailureCase> cases = {
      {"wrong password", *kAlice.email, "not-the-password", "INVALID_PASSWORD", 17009},
      {"unknown user", "nobody@example.com", kAlicePassword, "EMAIL_NOT_FOUND", 17011},
      {"disabled user", "dora@example.com", kAlicePassword, "USER_DISABLED", 17005},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearCredentials();
    storeEmail(c.email, c.password);
    auto l = launch();
    auto outcome = authenticate(*l);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain, identity::kAuthErrorDomain);
    EXPECT_EQ(outcome.error->code, c.code);
    EXPECT_EQ(outcome.error->message, c.message);
    EXPECT_EQ(l->auth.state(), TodayAuth::State::ready);
    EXPECT_FALSE(l->client.currentUser());
  }
}

TEST_F(SignInTest, NothingStoredIsNoSuitableCredentials) {
  auto l = launch();
  auto outcome = authenticate(*l);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->today, TodayAuthError::noSuitableCredentials);
  EXPECT_EQ(l->auth.state(), TodayAuth::State::initializingFirebase);
}

// A stopped emulator refuses the connection; one that never answers runs into the
// client's time-out. Both end as network errors, and the next request tries again.
TEST_F(SignInTest, UnreachableServiceIsANetworkErrorWithinTheTimeOut) {
  storeEmail(*kAlice.email, kAlicePassword);
  test::LoopbackHttpServer silent([](const test::SeenRequest&) {
    test::Reply reply;
    reply.hang = true;
    return reply;
  });
  for (const std::string& where :
       {"127.0.0.1:" + std::to_string(test::freeLoopbackPort()), silent.host()}) {
    SCOPED_TRACE(where);
    auto unreachable = options;
    unreachable.emulatorHost = where;
    unreachable.requestTimeout = 400ms;
    auto l = launch(unreachable);
    const auto started = std::chrono::steady_clock::now();
    auto outcome = authenticate(*l);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, 17020);
    EXPECT_EQ(outcome.error->message.rfind("NETWORK_ERROR: ", 0), 0u) << outcome.error->message;
    EXPECT_EQ(l->auth.state(), TodayAuth::State::ready);
  }
}

// The signed-in user is kept in the keychain and used by the next launch without a call
// to the service: here the account is disabled in between, so a sign-in would fail.
TEST_F(SignInTest, NextLaunchReusesTheKeptUserWithoutNetwork) {
  storeEmail(*kAlice.email, kAlicePassword);
  {
    auto first = launch();
    ASSERT_EQ(authenticate(*first).user, kAlice);
  }
  auto kept = keychain.read(identity::kSignedInUserSchema, {{"project", project}});
  ASSERT_TRUE(kept);
  EXPECT_EQ(Json::parse(*kept)["uid"], kAlice.uid);
  seed(/*aliceDisabled=*/true);

  auto second = launch();
  auto outcome = authenticate(*second);
  ASSERT_TRUE(outcome.user) << outcome.error->description();
  EXPECT_EQ(*outcome.user, kAlice);
  EXPECT_EQ(second->auth.state(), TodayAuth::State::ready);
  // The kept user is in the keychain only, in no file of ours.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
    EXPECT_FALSE(entry.is_regular_file()) << entry.path();
}

// After the user switched accounts in the app, the user kept for the old account is not
// shown: the new credentials sign in, and their user is kept instead.
TEST_F(SignInTest, AccountSwitchSignsInTheNewAccount) {
  storeEmail(*kAlice.email, kAlicePassword);
  {
    auto first = launch();
    ASSERT_EQ(authenticate(*first).user, kAlice);
  }
  clearCredentials();
  storeEmail(*kBob.email, kBobPassword);
  auto second = launch();
  auto outcome = authenticate(*second);
  ASSERT_TRUE(outcome.user);
  EXPECT_EQ(*outcome.user, kBob);
  auto kept = keychain.read(identity::kSignedInUserSchema, {{"project", project}});
  ASSERT_TRUE(kept);
  EXPECT_EQ(Json::parse(*kept)["uid"], kBob.uid);

  // And back: Bob's kept user does not stand in for Alice.
  clearCredentials();
  storeEmail(*kAlice.email, kAlicePassword);
  auto third = launch();
  auto answer = authenticate(*third);
  ASSERT_TRUE(answer.user);
  EXPECT_EQ(*answer.user, kAlice);
}

}  // namespace
}  // namespace hw::auth
