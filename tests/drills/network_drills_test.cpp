// A timeline request whose photo download meets a network fault: the request still ends once,
// with the memory drawn without a photo (never a broken one), and nothing is left running.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "drills/widget_path.h"

namespace hw::drills {
namespace {

using namespace std::chrono_literals;

const std::string& photoBytes() {
  static const std::string bytes = twoToneJpeg(400, 300);
  return bytes;
}

test::Reply photoReply() { return {200, {{"Content-Type", "image/jpeg"}}, photoBytes()}; }

// A port on loopback that refuses connections: bound, never listening, held for the test.
class RefusingPort {
 public:
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  int fd_;
  int port_ = 0;
};

struct NetworkFault {
  const char* name;
  std::function<test::Reply()> reply;  // null: nothing listens at the photo's address
  PathOptions options{};
  size_t maxRequests = 1;  // what the server may see for the one download
};

PathOptions withIdleTimeout(std::chrono::milliseconds idle) {
  PathOptions options{};
  options.loader.requestTimeout = idle;
  return options;
}

PathOptions withBodyLimit(size_t bytes) {
  PathOptions options{};
  options.http.maxBodyBytes = bytes;
  return options;
}

constexpr size_t kSmallLimit = 16 * 1024;

const NetworkFault kFaults[] = {
    {"ConnectionRefused", nullptr, {}, 0},
    {"NeverAnswers",
     [] {
       test::Reply reply;
       reply.hang = true;
       return reply;
     },
     withIdleTimeout(300ms)},
    {"ResetMidBody",
     [] {
       test::Reply reply = photoReply();
       reply.cutAfter = photoBytes().size() / 2;
       return reply;
     }},
    // Without a length the client cannot tell a cut-off body from a whole one; the decoder
    // has to.
    {"ClosedMidBodyWithoutLength",
     [] {
       test::Reply reply = photoReply();
       reply.noLength = true;
       reply.cutAfter = photoBytes().size() / 2;
       reply.reset = false;
       return reply;
     }},
    {"ServerErrorWithHtml",
     [] {
       return test::Reply{500,
                          {{"Content-Type", "text/html"}},
                          "<html><body><h1>500 Internal Server Error</h1></body></html>"};
     }},
    {"RedirectLoop",
     [] {
       return test::Reply{302, {{"Location", "/photos/e1.jpg"}}, ""};
     },
     {},
     net::kHttpMaxRedirects + 1},
    {"BodyOverTheLimit",
     [] {
       return test::Reply{200, {{"Content-Type", "image/jpeg"}}, noiseJpeg(256, 256)};
     },
     withBodyLimit(kSmallLimit)},
    {"BodyOverTheLimitWithoutLength",
     [] {
       test::Reply reply{200, {{"Content-Type", "image/jpeg"}}, noiseJpeg(256, 256)};
       reply.noLength = true;
       return reply;
     },
     withBodyLimit(kSmallLimit)},
};

void PrintTo(const NetworkFault& fault, std::ostream* out) { *out << fault.name; }

class NetworkDrill : public WidgetPathTest, public ::testing::WithParamInterface<NetworkFault> {};

TEST_P(NetworkDrill, EndsOnceWithTheMemoryWithoutPhotoAndNothingLeftRunning) {
  const NetworkFault& fault = GetParam();
  std::optional<RefusingPort> refusing;
  if (!fault.reply) {
    refusing.emplace();
    setPhotoUrl(refusing->url("/photos/e1.jpg"));
  }
  start([&](const test::SeenRequest&) { return fault.reply ? fault.reply() : photoReply(); },
        fault.options);

  const Asked asked = askTimeline();
  ASSERT_EQ(asked.answers->count(), 1u);
  EXPECT_TRUE(isMemoryWithoutPhoto(asked.answers->timelines()[0]));
  EXPECT_LT(asked.took, 10s);
  EXPECT_LE(server->requestCount(), fault.maxRequests);
  EXPECT_EQ(consoleLines(), (std::vector<std::string>{
                                "\"Authentication successful: email: nil\"",
                                "\"Display name: nil\"",
                                "\"Days with images: [day_7.3_2021]\"",
                                "\"imageForUrl: " + photoUrl() + "\"",
                                "Loading time: 0",
                            }));

  shutDownAndExpectQuiet();
  EXPECT_EQ(asked.answers->count(), 1u) << "a second answer came while the path went down";
}

INSTANTIATE_TEST_SUITE_P(Faults, NetworkDrill, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// The limit drill needs a photo that would have decoded had it been let through.
TEST(NetworkDrillFixtures, TheOversizedBodyIsAPhotoLargerThanTheLimit) {
  EXPECT_GT(noiseJpeg(256, 256).size(), kSmallLimit);
}

using NetworkTeardown = WidgetPathTest;

// The process's HTTP client goes while the photo is still on its way: the request ends then,
// once, without a photo, and the connection is closed.
TEST_F(NetworkTeardown, TheClientGoingMidDownloadEndsTheRequestOnce) {
  start([](const test::SeenRequest&) {
    test::Reply reply;
    reply.hang = true;
    return reply;
  });
  const Asked asked = askTimeline(300ms);
  ASSERT_EQ(asked.answers->count(), 0u);
  ASSERT_EQ(server->requestCount(), 1u);

  const auto begin = std::chrono::steady_clock::now();
  t->env.http = nullptr;
  http.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
  t->executor.mainQueue().runUntil([&] { return asked.answers->count() > 0; }, 5s);
  t->executor.mainQueue().drain(50ms);
  ASSERT_EQ(asked.answers->count(), 1u);
  EXPECT_TRUE(isMemoryWithoutPhoto(asked.answers->timelines()[0]));

  shutDownAndExpectQuiet();
  EXPECT_EQ(asked.answers->count(), 1u);
}

// A body that comes one byte a second. The idle time-out alone would let it run for as long
// as the body lasts; the transfer's total time-out ends it.
struct Trickle {
  const char* name;
  size_t trickledBytes;  // the body's last bytes that come one at a time
  std::chrono::milliseconds idleTimeout;
  std::chrono::milliseconds transferTimeout;
  bool photo;  // the whole photo arrives in time
  std::chrono::milliseconds atLeast, atMost;
};

const Trickle kTrickles[] = {
    {"LastBytesWithinTheTimeOuts", 2, 1500ms, 10s, true, 1900ms, 6s},
    {"SlowerThanTheIdleTimeOut", 1000, 400ms, 10s, false, 350ms, 3s},
    {"LongerThanTheTransferTimeOut", 1000, 1500ms, 2500ms, false, 2400ms, 6s},
};

void PrintTo(const Trickle& trickle, std::ostream* out) { *out << trickle.name; }

class TrickleDrill : public WidgetPathTest, public ::testing::WithParamInterface<Trickle> {};

TEST_P(TrickleDrill, NeitherOutlastsItsTimeOutsNorGivesABrokenPhoto) {
  const Trickle& trickle = GetParam();
  ASSERT_LT(trickle.trickledBytes, photoBytes().size());
  PathOptions options{};
  options.loader.requestTimeout = trickle.idleTimeout;
  options.loader.transferTimeout = trickle.transferTimeout;
  start(
      [&](const test::SeenRequest&) {
        test::Reply reply = photoReply();
        reply.trickleInterval = 1s;
        reply.trickleFrom = photoBytes().size() - trickle.trickledBytes;
        return reply;
      },
      options);

  const Asked asked = askTimeline();
  ASSERT_EQ(asked.answers->count(), 1u);
  const Timeline timeline = asked.answers->timelines()[0];
  if (trickle.photo) {
    EXPECT_TRUE(isMemoryWithWholePhoto(timeline));
  } else {
    EXPECT_TRUE(isMemoryWithoutPhoto(timeline));
    // The client hung up; the server stops trickling.
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (server->abandonedReplies() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server->abandonedReplies(), 1u);
  }
  EXPECT_GE(asked.took, trickle.atLeast);
  EXPECT_LE(asked.took, trickle.atMost);

  shutDownAndExpectQuiet();
  EXPECT_EQ(asked.answers->count(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Trickles, TrickleDrill, ::testing::ValuesIn(kTrickles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hw::drills
