// The widget programs while the keyring or the authentication emulator goes away, hangs or
// locks up mid-run, and comes back. Each drill starts a private bus and keyring (and, for the
// emulator drill, an emulator) of its own, so the services other tests share are never
// touched.
//
// Two kinds of host are drilled. A process-per-request host (`heartwell-widget timeline`)
// starts from nothing each time: it restores the user kept in the keyring, else signs in.
// The long-running host (`heartwell-widget run`) keeps the day's memories and its signed-in
// user once it has them, so an outage after its first good answer changes nothing for it;
// one that has not got that far answers with the access state and recovers on its next
// request once the service is back.

#include <gtest/gtest.h>
#include <signal.h>

#include "auth/services.h"
#include "resilience/private_services.h"
#include "resilience/widget_drill.h"

namespace hw::test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// How long one request may take at most. Sign-in, download and drawing take well under a
// second; a hung keyring costs 2 s per keychain call.
constexpr auto kRequestLimit = 60s;

void expectMemory(const Json& answer, const std::string& entryUid) {
  EXPECT_EQ(answer.value("state", Json()), "photo") << answer.dump();
  EXPECT_EQ(answer.value("entryUid", Json()), entryUid) << answer.dump();
  EXPECT_EQ(answer.value("error", Json(0)), Json()) << answer.dump();
}

void expectAccess(const Json& answer) {
  EXPECT_EQ(answer.value("state", Json()), "access") << answer.dump();
  EXPECT_EQ(answer.value("error", Json()), "cannotAuthenticate") << answer.dump();
  EXPECT_EQ(answer.value("entryUid", Json(0)), Json()) << answer.dump();
}

// With the line of the expectation in the failure message.
#define EXPECT_MEMORY(answer, uid)          \
  do {                                      \
    SCOPED_TRACE("a memory expected here"); \
    expectMemory(answer, uid);              \
  } while (0)
#define EXPECT_ACCESS(answer)                       \
  do {                                              \
    SCOPED_TRACE("the access state expected here"); \
    expectAccess(answer);                           \
  } while (0)

// The one answer of a process-per-request host.
Json onlyAnswer(const WidgetDrill::Answer& answer) {
  EXPECT_EQ(answer.exitCode, 0) << answer.output;
  EXPECT_EQ(answer.lines.size(), 1u) << answer.output;
  EXPECT_LT(answer.elapsed, kRequestLimit);
  return answer.lines.empty() ? Json() : answer.lines.front();
}

// A long-running host and the number of answers it has given.
struct Host {
  std::unique_ptr<ChildProcess> process;
  size_t answers = 0;

  Json next() {
    const Json answer = waitForAnswer(*process, ++answers, kRequestLimit);
    EXPECT_FALSE(answer.is_null()) << "no answer " << answers << ": " << process->output();
    return answer;
  }
  Json reload() {
    process->signal(SIGHUP);
    return next();
  }
  // Ends it and checks that it answered each request exactly once.
  void finish() {
    EXPECT_EQ(process->stop(SIGTERM, 20s), 0);
    EXPECT_EQ(answerLines(process->output()).size(), answers) << process->output();
  }
};

WidgetDrill::User makeUser(const std::string& name) {
  const std::string uid = name + "-" + randomText(10);
  return {uid, uid + "@heartwell.invalid", randomText(20), "entry-" + name};
}

#define HW_REQUIRE_TOOLS(missing)                                                            \
  do {                                                                                       \
    if (const std::string m = (missing); !m.empty()) GTEST_SKIP() << "not installed: " << m; \
  } while (0)

// A private keyring with the app's credentials for `user`, on the emulator the test names.
class KeyringDrill : public ::testing::Test {
 protected:
  void SetUp() override {
    HW_REQUIRE_KEYRING();
    HW_REQUIRE_EMULATOR();
    HW_REQUIRE_TOOLS(missingKeyringTools());
    emulatorHost = std::getenv("FIREBASE_AUTH_EMULATOR_HOST");
    if (const char* p = std::getenv("HW_EMULATOR_PROJECT")) project = p;
    seedEmulatorUser(emulatorHost, project, user.uid, user.email, user.password);
    drill = std::make_unique<WidgetDrill>(std::vector{user}, project);
    bus = std::make_unique<PrivateBus>(dir.path() / "bus");
    keyring = std::make_unique<PrivateKeyring>(dir.path() / "keyring", *bus);
    keyring->start();
    keyring->storeCredentials(user.email, user.password);
  }

  EnvironmentChanges services() const {
    auto changes = keyring->clientEnvironment();
    changes["FIREBASE_AUTH_EMULATOR_HOST"] = emulatorHost;
    return changes;
  }
  Json timeline() { return onlyAnswer(drill->timeline(services())); }
  Host startHost(const std::string& name) { return Host{drill->startHost(services(), name)}; }

  TempDir dir;
  WidgetDrill::User user = makeUser("kim");
  std::string emulatorHost;
  std::string project = "demo-heartwell";
  std::unique_ptr<WidgetDrill> drill;
  std::unique_ptr<PrivateBus> bus;
  std::unique_ptr<PrivateKeyring> keyring;
};

TEST_F(KeyringDrill, LockedCollectionGivesTheAccessStateUntilUnlocked) {
  Host served = startHost("served");
  EXPECT_MEMORY(served.next(), user.entryUid);
  EXPECT_MEMORY(timeline(), user.entryUid);

  ASSERT_TRUE(keyring->lock());
  // Locked items read as nothing, and nothing asks to unlock them.
  EXPECT_ACCESS(timeline());
  EXPECT_EQ(keyring->locked(), true);
  // The host that has today's memories needs the keychain no more.
  EXPECT_MEMORY(served.reload(), user.entryUid);
  Host locked = startHost("locked");
  EXPECT_ACCESS(locked.next());
  EXPECT_ACCESS(locked.reload());

  ASSERT_TRUE(keyring->unlock());
  EXPECT_MEMORY(timeline(), user.entryUid);
  EXPECT_MEMORY(locked.reload(), user.entryUid);

  // Locked again, then unlocked by a daemon restart: a host that last read the locked
  // keyring finds the restarted one on its next request.
  ASSERT_TRUE(keyring->lock());
  Host relocked = startHost("relocked");
  EXPECT_ACCESS(relocked.next());
  keyring->stop();
  keyring->start();
  EXPECT_MEMORY(relocked.reload(), user.entryUid);
  EXPECT_MEMORY(timeline(), user.entryUid);

  for (Host* host : {&served, &locked, &relocked}) host->finish();
  EXPECT_EQ(keyring->locked(), false);
}

TEST_F(KeyringDrill, StoppedOrHungDaemonGivesTheAccessStateUntilBack) {
  Host served = startHost("served");
  EXPECT_MEMORY(served.next(), user.entryUid);
  EXPECT_MEMORY(timeline(), user.entryUid);

  keyring->stop();
  const auto gone = drill->timeline(services());
  EXPECT_ACCESS(onlyAnswer(gone));
  RecordProperty("timelineMsWithoutKeyring", std::to_string(gone.elapsed.count()));
  EXPECT_MEMORY(served.reload(), user.entryUid);
  Host orphan = startHost("orphan");
  EXPECT_ACCESS(orphan.next());

  // A daemon that holds its name but answers nothing: every keychain call ends at its
  // deadline, and the request still completes once.
  keyring->start();
  keyring->freeze();
  const auto hung = drill->timeline(services());
  EXPECT_ACCESS(onlyAnswer(hung));
  EXPECT_LT(hung.elapsed, 20s);
  RecordProperty("timelineMsWithHungKeyring", std::to_string(hung.elapsed.count()));
  EXPECT_ACCESS(orphan.reload());
  EXPECT_MEMORY(served.reload(), user.entryUid);

  keyring->thaw();
  EXPECT_MEMORY(timeline(), user.entryUid);
  EXPECT_MEMORY(orphan.reload(), user.entryUid);

  for (Host* host : {&served, &orphan}) host->finish();
}

// A private keyring and a private emulator that the drill stops and starts again on the
// same address.
class EmulatorDrill : public ::testing::Test {
 protected:
  void SetUp() override {
    HW_REQUIRE_KEYRING();
    HW_REQUIRE_EMULATOR();
    HW_REQUIRE_TOOLS(missingKeyringTools());
    HW_REQUIRE_TOOLS(missingEmulatorTools());
    drill = std::make_unique<WidgetDrill>(std::vector{first, second}, project);
    bus = std::make_unique<PrivateBus>(dir.path() / "bus");
    keyring = std::make_unique<PrivateKeyring>(dir.path() / "keyring", *bus);
    keyring->start();
    keyring->storeCredentials(first.email, first.password);
    emulator = std::make_unique<PrivateEmulator>(dir.path() / "emulator", project);
    startEmulator();
  }

  // The emulator keeps its users in memory only: a start brings them back.
  void startEmulator() {
    emulator->start();
    for (const auto& u : {first, second})
      seedEmulatorUser(emulator->host(), project, u.uid, u.email, u.password);
  }

  EnvironmentChanges services() const {
    auto changes = keyring->clientEnvironment();
    changes["FIREBASE_AUTH_EMULATOR_HOST"] = emulator->host();
    return changes;
  }
  Json timeline() { return onlyAnswer(drill->timeline(services())); }
  Host startHost(const std::string& name) { return Host{drill->startHost(services(), name)}; }

  TempDir dir;
  std::string project = "demo-drill-" + randomText(6);
  WidgetDrill::User first = makeUser("ann");
  WidgetDrill::User second = makeUser("bob");
  std::unique_ptr<WidgetDrill> drill;
  std::unique_ptr<PrivateBus> bus;
  std::unique_ptr<PrivateKeyring> keyring;
  std::unique_ptr<PrivateEmulator> emulator;
};

TEST_F(EmulatorDrill, SignInWaitsForTheEmulatorOnlyWhenNoUserIsKept) {
  Host served = startHost("served");
  EXPECT_MEMORY(served.next(), first.entryUid);
  EXPECT_MEMORY(timeline(), first.entryUid);

  emulator->stop();
  // The user kept in the keyring by the earlier sign-in needs no network.
  EXPECT_MEMORY(timeline(), first.entryUid);
  EXPECT_MEMORY(served.reload(), first.entryUid);

  // The app switches accounts while the emulator is away: the kept user is someone else's,
  // so the widget has to sign in, and cannot.
  keyring->storeCredentials(second.email, second.password);
  const auto refused = drill->timeline(services());
  EXPECT_ACCESS(onlyAnswer(refused));
  RecordProperty("timelineMsWithoutEmulator", std::to_string(refused.elapsed.count()));
  Host switched = startHost("switched");
  EXPECT_ACCESS(switched.next());
  // The host that signed in before keeps its user and the day's memories.
  EXPECT_MEMORY(served.reload(), first.entryUid);

  startEmulator();
  EXPECT_MEMORY(timeline(), second.entryUid);
  EXPECT_MEMORY(switched.reload(), second.entryUid);

  for (Host* host : {&served, &switched}) host->finish();
}

}  // namespace
}  // namespace hw::test
