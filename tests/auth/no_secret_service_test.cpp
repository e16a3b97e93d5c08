#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace hw::auth {
namespace {

// A unix socket that takes connections and never says a word: a bus (or daemon) that has
// stopped answering.
class MuteSocket {
 public:
  explicit MuteSocket(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd_, 8) != 0)
      throw std::runtime_error("cannot listen on " + path);
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
          const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
          if (client >= 0) clients_.push_back(client);
        }
      }
      for (int client : clients_) close(client);
    });
  }
  ~MuteSocket() {
    stop_.store(true);
    thread_.join();
    close(fd_);
  }

 private:
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::vector<int> clients_;  // touched only by the thread
  std::thread thread_;
};

struct Case {
  const char* name;
  const char* bus;  // "none": no address at all; else a socket name in the temp dir
  bool mute;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class NoSecretService : public ::testing::TestWithParam<Case> {};

// Without a working Secret Service every read gives nothing and every write an error,
// each within the keychain's own time-out of about two seconds: no prompt, no hang.
TEST_P(NoSecretService, ReadsGiveNothingQuickly) {
  const Case& c = GetParam();
  test::TempDir dir;
  std::map<std::string, std::optional<std::string>> environment{
      {"DISPLAY", std::nullopt}, {"XDG_RUNTIME_DIR", dir.path().string()}};
  std::unique_ptr<MuteSocket> mute;
  if (std::string(c.bus) == "none") {
    environment["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
  } else {
    const auto socket = (dir.path() / c.bus).string();
    if (c.mute) mute = std::make_unique<MuteSocket>(socket);
    environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + socket;
  }
  auto result = test::runProcess({KEYCHAIN_PROBE}, environment);
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("read=none store=error credentials=0"), std::string::npos)
      << result.output;
  std::smatch slowest;
  ASSERT_TRUE(std::regex_search(result.output, slowest, std::regex("slowest_ms=(\\d+)")));
  EXPECT_LT(std::stoi(slowest[1]), 3500) << result.output;
}

INSTANTIATE_TEST_SUITE_P(Keychain, NoSecretService,
                         ::testing::Values(Case{"NoSessionBus", "none", false},
                                           Case{"NothingListening", "missing-bus", false},
                                           Case{"BusNeverAnswers", "mute-bus", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hw::auth
