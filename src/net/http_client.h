#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hw::platform {

using Bytes = std::vector<std::uint8_t>;

// How long a request may stay idle (no byte sent or received) before it fails.
inline constexpr std::chrono::milliseconds kHttpIdleTimeout = std::chrono::seconds(60);

// One GET of an absolute http or https address, with no headers of the caller's own.
struct HttpRequest {
  std::string url;
  std::chrono::milliseconds idleTimeout = kHttpIdleTimeout;
  // How long the whole transfer may take, however steadily bytes arrive; zero for no bound.
  // The idle time-out alone lets a server that sends a byte now and then hold a request open
  // for as long as it likes.
  std::chrono::milliseconds totalTimeout{0};
};

// The outcome of a request: either a transfer error (`error` set, nothing else meaningful)
// or a response with its status and body, whatever the status.
struct HttpResult {
  std::string error;  // empty when a response came
  long status = 0;
  Bytes body;
  bool fromCache = false;  // answered by the HTTP cache, fresh or after revalidation

  bool ok() const { return error.empty(); }
};

using HttpCompletion = std::function<void(HttpResult)>;

// Downloads. `get` returns at once; `done` runs exactly once, later, on the client's own
// session thread (never on the caller's thread), so it must not block for long.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual void get(HttpRequest request, HttpCompletion done) = 0;
};

}  // namespace hw::platform
