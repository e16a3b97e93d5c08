#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace hw::test {

// One request as the server saw it. Header names are in lower case.
struct SeenRequest {
  std::string method;
  std::string target;  // the path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;                                   // as much as Content-Length announced
  std::string header(const std::string& name) const;  // empty when absent
};

struct Reply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool hang = false;      // accept the request and never answer it
  bool noLength = false;  // send no Content-Length: the body ends when the connection closes
  // Send the head and only this many bytes of the body, then end the connection: with a
  // reset (RST) when `reset`, else with an orderly close.
  std::optional<size_t> cutAfter{};
  bool reset = true;
  // When positive, the body bytes after the first `trickleFrom` go out one at a time, this
  // far apart. The reply stops early when the client goes away.
  std::chrono::milliseconds trickleInterval{0};
  size_t trickleFrom = 0;
};

// A small HTTP/1.1 server on 127.0.0.1 with a port of its own, answering every request
// through `handler` on its one thread and closing each connection after the reply.
class LoopbackHttpServer {
 public:
  using Handler = std::function<Reply(const SeenRequest&)>;
  explicit LoopbackHttpServer(Handler handler);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return port_; }
  std::string host() const;                        // "127.0.0.1:PORT"
  std::string url(const std::string& path) const;  // path starts with '/'
  std::vector<SeenRequest> requests() const;
  size_t requestCount() const;
  // Hanging connections (`hang`) that the client has not closed yet.
  size_t heldOpen() const;
  // Replies cut short because the client closed the connection before the body was sent.
  size_t abandonedReplies() const;

 private:
  void serve();
  void answer(int connection);
  enum class Sent { whole, peerGone, stopped };
  Sent sendBody(int connection, const Reply& reply, std::string_view body);

  Handler handler_;
  int listener_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> requests_;
  std::vector<int> held_;  // connections left hanging, closed at the end
  size_t abandoned_ = 0;
  std::thread thread_;
};

// A TCP port on 127.0.0.1 that nothing listens on now: a connection to it is refused.
int freeLoopbackPort();

}  // namespace hw::test
