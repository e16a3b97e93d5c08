// The client's handling of configurations, endpoints and broken answers, against loopback
// stubs. Sign-ins against the real emulator are in today_auth_services_test.cpp.
#include "identity/identity_toolkit_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "auth/fake_keychain.h"
#include "auth/sign_in_helpers.h"
#include "env/executor.h"
#include "env/posix_files.h"
#include "support/http_server.h"

namespace hw::identity {
namespace {

using namespace std::chrono_literals;

// A JSON answer with `status`; status 0 takes the request and never answers.
test::Reply jsonReply(int status, std::string body) {
  test::Reply reply{status, {{"Content-Type", "application/json"}}, std::move(body)};
  reply.hang = status == 0;
  return reply;
}

// Clients made within one test share the fake keychain, so a second client sees what was kept
// before it, much as a restarted program would.
class IdentityToolkitClientTest : public ::testing::Test {
 protected:
  // Without a config file the client gets a well-formed one with key-123 and demo-test, the values
  // that the request and keychain tests look for. No emulator host means the real service's
  // addresses. The half-second time-outs keep the tests with a silent server short.
  IdentityToolkitClient client(std::optional<std::string> emulatorHost,
                               std::filesystem::path config = {}) {
    IdentityToolkitOptions options;
    options.configFile =
        config.empty() ? test::writeServiceConfig(dir, "key-123", "demo-test") : config;
    options.emulatorHost = std::move(emulatorHost);
    options.connectTimeout = 500ms;
    options.requestTimeout = 500ms;
    // The client gets plain pointers to fixture members, so it must not outlive the fixture; the
    // tests keep it in a local variable.
    return IdentityToolkitClient(options, &executor, &keychain, &files);
  }

  test::TempDir dir;
  test::FakeKeychain keychain;
  env::PosixFiles files;
  // Declared last and so destroyed first, while the keychain and the files that its work may use
  // still exist.
  env::QueueExecutor executor{2};
};

// With an emulator the scheme is http and the service's host name becomes the first part of the
// path, so both services share one port. Without one the same name is the host, over https.
TEST_F(IdentityToolkitClientTest, EndpointsFollowTheEmulatorSetting) {
  auto emulated = client("127.0.0.1:9099");
  EXPECT_EQ(emulated.identityToolkitUrl("accounts:lookup"),
            "http://127.0.0.1:9099/identitytoolkit.googleapis.com/v1/accounts:lookup");
  EXPECT_EQ(emulated.secureTokenUrl(), "http://127.0.0.1:9099/securetoken.googleapis.com/v1/token");
  auto real = client(std::nullopt);
  EXPECT_EQ(real.identityToolkitUrl("accounts:lookup"),
            "https://identitytoolkit.googleapis.com/v1/accounts:lookup");
  EXPECT_EQ(real.secureTokenUrl(), "https://securetoken.googleapis.com/v1/token");
}

TEST_F(IdentityToolkitClientTest, MissingOrBrokenConfigurationIsASignInError) {
  const auto broken = dir.path() / "broken.plist";
  // The stream is a temporary, closed at the end of this statement, so the file is complete when
  // configure() reads it. It has a key but no project, which tells a missing entry apart from a
  // missing file.
  std::ofstream(broken) << "<plist><dict><key>API_KEY</key><string>k</string></dict></plist>";
  for (const auto& [file, says] : std::vector<std::pair<std::filesystem::path, std::string>>{
           {dir.path() / "absent.plist", "not found"}, {broken, "has no PROJECT_ID"}}) {
    auto c = client("127.0.0.1:1", file);
    // configure() returns nothing that is checked here: the bad configuration comes out at the
    // next sign-in, as an error that gives the reason and the path of the file.
    c.configure();
    auto outcome =
        test::waitForSignIn([&](auto done) { c.signIn("a@example.com", "pw-secret", done); });
    ASSERT_TRUE(outcome.error);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.error->domain, kAuthErrorDomain);
    EXPECT_NE(outcome.error->message.find("MISSING_SERVICE_CONFIGURATION"), std::string::npos);
    EXPECT_NE(outcome.error->message.find(says), std::string::npos) << outcome.error->message;
    EXPECT_NE(outcome.error->message.find(file.string()), std::string::npos);
  }
}

struct BrokenAnswer {
  std::string name;
  int status;  // 0: never answers
  std::string body;
  std::string message;  // what the error's message starts with
  // Goes with the kind of failure, not with the exact text: in the table 17020 comes with
  // NETWORK_ERROR and 17999 with each INTERNAL_ERROR.
  int64_t code;
};

// Whatever the other end does, the sign-in ends with an error value, in bounded time, and
// the error never repeats the password or the token.
TEST_F(IdentityToolkitClientTest, BrokenAnswersBecomeErrors) {
  // The two answers that are not JSON differ by status: 200 with a page is a malformed answer,
  // while 503 is reported by its number. In the echo case the server's text is kept, but the token
  // is replaced both as sent, tok/secret, and in its percent-encoded form, tok%2Fsecret.
  const std::vector<BrokenAnswer> cases = {
      {"never answers", 0, "", "NETWORK_ERROR: no answer within 500 ms", 17020},
      {"not JSON", 200, "<html>", "INTERNAL_ERROR: malformed answer", 17999},
      {"server error without JSON", 503, "busy", "INTERNAL_ERROR: HTTP status 503", 17999},
      {"error that echoes the secret", 400,
       R"json({"error":{"code":400,"message":"INVALID_IDP_RESPONSE : Unable to parse id_token: tok/secret (tok%2Fsecret)"}})json",
       "INVALID_IDP_RESPONSE : Unable to parse id_token: <redacted> (<redacted>)", 17004},
      {"no user in the answer", 200, R"({"kind":"x"})",
       "INTERNAL_ERROR: the sign-in answer has no user", 17999},
      {"needs confirmation", 200,
       R"({"needConfirmation":true,"localId":"u1","email":"a@example.com"})", "NEED_CONFIRMATION",
       17012},
      // A flag of another type once escaped as an exception and ended the process.
      {"confirmation flag that is not a boolean", 200, R"({"needConfirmation":1})",
       "INTERNAL_ERROR: the sign-in answer has no user", 17999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own server, declared before the client so that the client is destroyed
    // first.
    test::LoopbackHttpServer stub(
        [&](const test::SeenRequest&) { return jsonReply(c.status, c.body); });
    auto subject = client(stub.host());
    subject.configure();
    const auto started = std::chrono::steady_clock::now();
    // Facebook sign-in for the echo case, so that its token is among the secrets.
    auto outcome = test::waitForSignIn([&](auto done) {
      // The confirmation cases take this way too, as needConfirmation belongs to the answer for a
      // provider's credential, not to a password sign-in. The choice goes by the case's name, so
      // renaming a case here or in the table alone would quietly run it with the other sign-in.
      if (c.name == "error that echoes the secret" || c.name == "needs confirmation" ||
          c.name == "confirmation flag that is not a boolean")
        subject.signIn(facebookCredential("tok/secret"), done);
      else
        subject.signIn("a@example.com", "pw-secret", done);
    });
    // Well above the 500 ms request time-out, so a slow machine passes but a sign-in that waits
    // without limit does not.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    ASSERT_TRUE(outcome.error);
    EXPECT_FALSE(outcome.result);
    // rfind() with position 0 matches only at the start, so text may follow the expected message.
    EXPECT_EQ(outcome.error->message.rfind(c.message, 0), 0u) << outcome.error->message;
    EXPECT_EQ(outcome.error->code, c.code);
    // Looks in the full description, not just the message, and for every form of the secrets in
    // each case, whichever sign-in was used.
    for (const char* secret : {"pw-secret", "tok/secret", "tok%2Fsecret"}) {
      EXPECT_EQ(outcome.error->description().find(secret), std::string::npos) << secret;
    }
    // An error leaves nobody signed in, even when the answer named a user, as the one that needs
    // confirmation does with u1.
    EXPECT_FALSE(subject.currentUser());
  }
}

TEST_F(IdentityToolkitClientTest, RequestsCarryTheKeyAndTheProvidersPostBody) {
  // Only the request matters here, so the stub refuses it and the outcome is not looked at.
  test::LoopbackHttpServer stub([](const test::SeenRequest&) {
    return jsonReply(400, R"({"error":{"code":400,"message":"INVALID_IDP_RESPONSE"}})");
  });
  auto subject = client(stub.host());
  subject.configure();
  // The token holds a space and an ampersand on purpose. The post body is itself a form, so a bare
  // & would end the token after "a b"; encoded, it becomes a%20b%26c.
  test::waitForSignIn([&](auto done) { subject.signIn(facebookCredential("a b&c"), done); });
  // Exactly one request also means that the refusal was not tried again, and it guards the [0]
  // below.
  ASSERT_EQ(stub.requests().size(), 1u);
  const test::SeenRequest request = stub.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target,
            "/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp?key=key-123");
  EXPECT_NE(request.body.find(R"("postBody":"access_token=a%20b%26c&providerId=facebook.com")"),
            std::string::npos)
      << request.body;
  EXPECT_NE(request.body.find(R"("requestUri":"http://localhost")"), std::string::npos);
}

TEST_F(IdentityToolkitClientTest, ConnectionRefusedIsANetworkError) {
  // The port is free, so nothing listens there and the connection is refused at once instead of
  // running into the time-out. Both end with the same code, 17020; the text after the prefix is
  // left open.
  auto subject = client("127.0.0.1:" + std::to_string(test::freeLoopbackPort()));
  subject.configure();
  auto outcome =
      test::waitForSignIn([&](auto done) { subject.signIn("a@example.com", "pw-secret", done); });
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code, 17020);
  EXPECT_EQ(outcome.error->message.rfind("NETWORK_ERROR: ", 0), 0u) << outcome.error->message;
}

TEST_F(IdentityToolkitClientTest, KeptUserIsRestoredAtConfigureOnlyWhenWellFormed) {
  // These attributes have to match what a client for this project and endpoint looks up. The
  // endpoint is part of them, so a user kept for one emulator address is stored apart from
  // another's.
  const keychain::SecretAttributes where{{"project", "demo-test"},
                                         {"endpoint", "emulator 127.0.0.1:1"}};
  // A record needs a uid that is not empty and a signedInWith. The others lack one of these or are
  // not JSON, and they count as no kept user instead of raising an error.
  const std::vector<std::pair<std::string, bool>> records = {
      {R"({"uid":"u1","email":"a@example.com","displayName":"A","refreshToken":"r","signedInWith":"password:a@example.com"})",
       true},
      {R"({"uid":"","signedInWith":"password:a@example.com"})", false},
      {R"({"uid":"u1"})", false},
      {"not json", false},
  };
  for (const auto& [record, restored] : records) {
    SCOPED_TRACE(record);
    (void)keychain.store(kSignedInUserSchema, where, "", record);
    // A new client for each record, since the kept user is read at configure().
    auto subject = client("127.0.0.1:1");
    subject.configure();
    auto current = subject.currentUser();
    EXPECT_EQ(current.has_value(), restored);
    if (current) {
      EXPECT_EQ(current->user, (AuthUser{"u1", "a@example.com", "A"}));
      EXPECT_EQ(current->signedInWith, "password:a@example.com");
    }
  }
  // Kept for another endpoint: not this one's user.
  auto other = client("127.0.0.1:2");
  other.configure();
  EXPECT_FALSE(other.currentUser());
  other.signOut();
  auto same = client("127.0.0.1:1");
  same.configure();
  same.signOut();
  auto after = client("127.0.0.1:1");
  after.configure();
  EXPECT_FALSE(after.currentUser()) << "sign-out forgets the kept user";
}

}  // namespace
}  // namespace hw::identity
