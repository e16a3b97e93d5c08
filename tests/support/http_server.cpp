/*
 * Runs a small HTTP server on the loopback interface so that tests can see what a client sends and
 * choose how the reply goes wrong. One thread accepts connections and answers them in turn: it
 * reads a request, records it, asks the handler for a Reply and sends that whole, cut short, byte
 * by byte or not at all. The test thread reads the records and counters under the same mutex. A
 * byte written to a pipe stops the thread, and the waits for the network watch that pipe.
 */
#include "support/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace hw::test {

namespace {
std::string lower(std::string text) {
  // The character is taken as unsigned because std::tolower is undefined for negative values other
  // than EOF, which a plain char may hold.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string trim(const std::string& text) {
  // The set includes "\r", which stays at the end of a header line when the head is split at "\n".
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 304:
      return "Not Modified";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

bool sendAll(int fd, std::string_view data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // connection into an error return; otherwise SIGPIPE would end the test process by default.
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Whether the peer has closed its side of the connection (or the connection broke).
bool peerGone(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  // The zero timeout makes this a look at the current state that does not block.
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}
}  // namespace

std::string SeenRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (key == lower(name)) return value;
  return "";
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one; getsockname below finds out which.
  address.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0)
    throw std::runtime_error("bind/listen failed");
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  // The thread starts last because serve() uses the listener and the read end of the pipe at once.
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  const char byte = 0;
  // The byte is never read, so the pipe stays readable: a wait inside answer or sendBody ends
  // first, and then the loop in serve sees the same signal and returns.
  [[maybe_unused]] auto ignored = ::write(wakeWrite_, &byte, 1);
  // The descriptors are closed only after the join, since the thread may still be using them; from
  // here on held_ needs no lock either. The join waits for a running handler to return.
  thread_.join();
  for (int fd : held_) ::close(fd);
  ::close(listener_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

std::string LoopbackHttpServer::host() const { return "127.0.0.1:" + std::to_string(port_); }

std::string LoopbackHttpServer::url(const std::string& path) const {
  return "http://" + host() + path;
}

std::vector<SeenRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t LoopbackHttpServer::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

size_t LoopbackHttpServer::heldOpen() const {
  std::lock_guard lock(mutex_);
  // Held descriptors stay in the list until destruction, so the count asks which clients are still
  // connected and falls as they give up.
  return static_cast<size_t>(
      std::count_if(held_.begin(), held_.end(), [](int fd) { return !peerGone(fd); }));
}

size_t LoopbackHttpServer::abandonedReplies() const {
  std::lock_guard lock(mutex_);
  return abandoned_;
}

void LoopbackHttpServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // Checked before the listener, so that stopping takes precedence over connections still
    // waiting.
    if (fds[1].revents) return;
    if (fds[0].revents & POLLIN) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      // Answered on this same thread: a slow handler or a trickled reply keeps later connections
      // waiting in the backlog.
      if (connection >= 0) answer(connection);
    }
  }
}

void LoopbackHttpServer::answer(int connection) {
  std::string data;
  char buffer[4096];
  // Reads until `enough()` holds; false when the client went quiet, left or the server stops.
  const auto receive = [&](auto enough) {
    while (!enough()) {
      pollfd fds[2] = {{connection, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
      // The 5000 ms limit applies to each wait for more data, not to the request as a whole.
      if (::poll(fds, 2, 5000) <= 0 || fds[1].revents) return false;
      const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      data.append(buffer, static_cast<size_t>(n));
    }
    return true;
  };
  if (!receive([&] { return data.find("\r\n\r\n") != std::string::npos; })) {
    ::close(connection);
    return;
  }
  const size_t headEnd = data.find("\r\n\r\n");
  SeenRequest request;
  std::istringstream lines(data.substr(0, headEnd));
  std::string line;
  std::getline(lines, line);
  std::istringstream first(line);
  first >> request.method >> request.target;
  while (std::getline(lines, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    // The split is at the first colon, so a value that contains one, such as a host with its port,
    // stays whole.
    request.headers.emplace_back(lower(trim(line.substr(0, colon))), trim(line.substr(colon + 1)));
  }
  const std::string length = request.header("content-length");
  // Without the header the text is empty, strtoull gives 0, and the wait below ends at once.
  const size_t bodySize = std::strtoull(length.c_str(), nullptr, 10);
  // The 4 is the blank line's "\r\n\r\n". With the head ending at 100 and a length of 20, 124
  // bytes are needed, part of which may have arrived together with the head.
  if (!receive([&] { return data.size() >= headEnd + 4 + bodySize; })) {
    ::close(connection);
    return;
  }
  request.body = data.substr(headEnd + 4, bodySize);
  {
    // The request is recorded before the handler runs, so it counts even if the reply hangs. The
    // lock is released first, so a handler may call requests() without a deadlock.
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  const Reply reply = handler_(request);
  if (reply.hang) {
    std::lock_guard lock(mutex_);
    // Nothing is sent and the connection stays open; the destructor closes it.
    held_.push_back(connection);
    return;
  }
  std::string out =
      "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
  for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
  if (reply.status != 304 && !reply.noLength)
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  // A HEAD reply still announces the length of the body it leaves out.
  const bool withBody = request.method != "HEAD" && reply.status != 304;
  if (!reply.cutAfter && reply.trickleInterval.count() <= 0) {
    if (withBody) out += reply.body;
    // The result is ignored, so a client leaving during a plain reply does not add to
    // abandonedReplies.
    sendAll(connection, out);
    ::shutdown(connection, SHUT_WR);
    ::close(connection);
    return;
  }
  // The conditional yields a temporary string, and sendBody gets a view of it; that view holds
  // because the temporary lives until the end of this statement.
  const Sent sent = sendAll(connection, out)
                        ? sendBody(connection, reply, withBody ? reply.body : "")
                        : Sent::peerGone;
  if (sent == Sent::peerGone) {
    std::lock_guard lock(mutex_);
    ++abandoned_;
  }
  // A reset is sent only when the cut part went out in full. Other endings, including a stopped
  // server, close in the orderly way.
  if (sent == Sent::whole && reply.cutAfter && reply.reset) {
    // Closing with a zero linger time sends a reset instead of an orderly end.
    const linger abort{1, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  } else {
    ::shutdown(connection, SHUT_WR);
  }
  ::close(connection);
}

LoopbackHttpServer::Sent LoopbackHttpServer::sendBody(int connection, const Reply& reply,
                                                      std::string_view body) {
  // Content-Length was computed from the full body, so with 100 bytes and cutAfter 10 the client
  // is promised 100 and receives 10, unless noLength is set.
  if (reply.cutAfter) body = body.substr(0, std::min(*reply.cutAfter, body.size()));
  if (reply.trickleInterval.count() <= 0)
    return sendAll(connection, body) ? Sent::whole : Sent::peerGone;
  // The part before trickleFrom goes out at once and the rest one byte per interval: for 8 bytes
  // and trickleFrom 5, five are sent together and three singly.
  const size_t first = std::min(reply.trickleFrom, body.size());
  if (!sendAll(connection, body.substr(0, first))) return Sent::peerGone;
  for (size_t i = first; i < body.size(); ++i) {
    // Waits out the interval, but notices at once when the client leaves or the server stops.
    pollfd fds[2] = {{connection, POLLRDHUP, 0}, {wakeRead_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(reply.trickleInterval.count()));
    if (ready > 0 && fds[1].revents) return Sent::stopped;
    if (ready > 0 && (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR))) return Sent::peerGone;
    if (!sendAll(connection, body.substr(i, 1))) return Sent::peerGone;
  }
  return Sent::whole;
}

// Gives a port on which connecting should be refused. Nothing reserves it after the return, so
// another process could take it.
int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = fd >= 0 &&
                     ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  if (fd >= 0) ::close(fd);  // bound but never listening, and now released
  if (!bound) throw std::runtime_error("no free loopback port");
  return ntohs(address.sin_port);
}

}  // namespace hw::test
