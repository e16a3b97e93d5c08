/*
 * Runs a small HTTP server on a loopback port chosen by the kernel. The constructor binds and
 * listens before it starts the thread, so a client may connect as soon as the object exists. The
 * thread handles one connection at a time, records the request and writes the fixed response; the
 * destructor raises the stop flag and joins.
 */
#include "auth/http_stub.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace hw::test {

namespace {
// Only binds; a caller that wants connections must call listen itself. The zeroed address asks for
// port 0, and getsockname then fills in the port really given.
int listenOnLoopback(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot bind a loopback port");
  port = ntohs(address.sin_port);
  return fd;
}

// Reads one request: the headers and as much body as Content-Length says.
std::string readRequest(int fd) {
  std::string data;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // Two seconds without data ends the read, and whatever has arrived is returned.
    if (poll(&p, 1, 2000) <= 0) return data;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return data;
    data.append(buffer, static_cast<size_t>(n));
    const auto end = data.find("\r\n\r\n");
    if (end == std::string::npos) continue;
    size_t length = 0;
    const auto at = data.find("Content-Length: ");
    // The header name, colon and space are 16 characters, so the number starts there; stoul stops
    // at the line end.
    if (at != std::string::npos && at < end) length = std::stoul(data.substr(at + 16));
    // The 4 is the blank line's own bytes: headers ending at 100 with a length of 20 need 124
    // bytes.
    if (data.size() >= end + 4 + length) return data;
  }
}
}  // namespace

HttpStub::HttpStub(int status, std::string body) : status_(status), body_(std::move(body)) {
  listener_ = listenOnLoopback(port_);
  if (listen(listener_, 16) != 0) throw std::runtime_error("cannot listen");
  thread_ = std::thread([this] { serve(); });
}

HttpStub::~HttpStub() {
  stop_.store(true);
  // The thread polls the listener, so it must have finished before the descriptor is closed.
  thread_.join();
  close(listener_);
}

std::string HttpStub::host() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> HttpStub::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpStub::serve() {
  while (!stop_.load()) {
    pollfd p{listener_, POLLIN, 0};
    // The short time-out lets the loop see the stop flag within about 50 ms.
    if (poll(&p, 1, 50) <= 0) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    if (status_ == 0) {
      // Kept open, because closing it would tell the client that no answer is coming.
      held_.push_back(client);
      continue;
    }
    const std::string request = readRequest(client);
    {
      // Recorded before the response goes out, so a client that has its answer finds its request
      // in requests().
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    const std::string response =
        "HTTP/1.1 " + std::to_string(status_) + " Stub\r\nContent-Type: application/json\r\n" +
        "Content-Length: " + std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
    size_t sent = 0;
    while (sent < response.size()) {
      const ssize_t n = write(client, response.data() + sent, response.size() - sent);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    close(client);
  }
  for (int fd : held_) close(fd);
}

int closedLoopbackPort() {
  int port = 0;
  const int fd = listenOnLoopback(port);
  close(fd);  // bound but never listening, and now released
  return port;
}

}  // namespace hw::test
