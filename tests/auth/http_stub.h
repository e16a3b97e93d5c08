#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hw::test {

// An HTTP server on 127.0.0.1 that answers every request with one fixed response, or, when
// silent, takes the connection and never answers.
class HttpStub {
 public:
  // `status` 0 makes it silent.
  HttpStub(int status, std::string body);
  ~HttpStub();
  HttpStub(const HttpStub&) = delete;
  HttpStub& operator=(const HttpStub&) = delete;

  std::string host() const;                   // "127.0.0.1:PORT"
  std::vector<std::string> requests() const;  // what it received, headers and body

 private:
  void serve();
  int listener_ = -1;
  int port_ = 0;
  int status_;
  std::string body_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<int> held_;  // only the thread touches it
  std::thread thread_;
};

// A loopback port that nothing listens on.
int closedLoopbackPort();

}  // namespace hw::test
