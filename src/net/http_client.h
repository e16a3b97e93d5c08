#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "env/arriving_bytes.h"
#include "env/bulk_memory.h"
#include "env/status.h"

namespace hw::net {

// A response body: a large one lives in bulk memory (see env/bulk_memory.h).
using Bytes = env::ByteBuffer;
// A body shared, never changed, by everyone who holds it: the caller, the HTTP cache's
// pending write, the photo byte cache. One download is one buffer.
using SharedBytes = std::shared_ptr<const Bytes>;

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
  // When set, called once on the session thread as a response body of announced length
  // starts to arrive from the network (not for answers from the cache), so that the caller
  // can read it as it comes. The bytes are finished before `done` runs: complete when the
  // transfer succeeded, failed otherwise; `done` still brings the whole body.
  std::function<void(std::shared_ptr<env::ArrivingBytes>)> onArriving = nullptr;
};

// The outcome of a request: either a transfer that failed (`failure` says why, nothing else
// is meaningful) or a response with its status and body, whatever the status.
struct HttpResult {
  env::Status failure;  // ok when a response came
  long status = 0;
  SharedBytes body;        // null when the transfer failed; never null for a response
  bool fromCache = false;  // answered by the HTTP cache, fresh or after revalidation

  bool ok() const { return failure.ok(); }
  std::span<const std::uint8_t> bytes() const {
    return body ? std::span<const std::uint8_t>(*body) : std::span<const std::uint8_t>();
  }
};

using HttpCompletion = std::function<void(HttpResult)>;

// Downloads. `get` returns at once; `done` runs exactly once, later, on the client's own
// session thread (never on the caller's thread), so it must not block for long.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual void get(HttpRequest request, HttpCompletion done) = 0;

  // How long a program waits in flush before it ends.
  static constexpr std::chrono::seconds kFlushLimitAtExit{10};

  // Waits, at most `limit`, until what answered requests still had to write is written (the
  // disk cache stores a response after its caller has it). A process calls it before it
  // ends so that what it downloaded is kept. True when nothing is left.
  virtual bool flush(std::chrono::milliseconds limit) {
    (void)limit;
    return true;
  }

  // Says that the answer for `url` turned out useless (a complete 2xx body that is no
  // picture: an HTML page, a truncated or encoded body): whatever the client keeps of it is
  // dropped, so the next request for `url` goes to the server. Any thread, including inside
  // `done`; it returns once the kept entry is gone, and no write of an answer already
  // handed on is made after it (the disk cache writes after `done` returns). Answers that
  // complete later are kept as usual. It may wait for a write of the cache in progress.
  // A client that keeps nothing does nothing.
  virtual void forget(const std::string& url) { (void)url; }
};

}  // namespace hw::net
