#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "env/files.h"
#include "env/time.h"
#include "net/http_client.h"

namespace hw::env {
class Clock;
}  // namespace hw::env

namespace hw::net {

// Response header fields, names in lower case, in the order received.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::uint64_t kHttpCacheMaxBytes = std::uint64_t{100} << 20;

// A stored response: what the cache keeps for one address.
struct CachedResponse {
  std::string url;
  long status = 0;
  HttpHeaders headers;            // the fields that matter for caching
  std::int64_t requestTime = 0;   // seconds since the epoch, when the request went out
  std::int64_t responseTime = 0;  // seconds since the epoch, when the response came
  SharedBytes body;
};

// A private HTTP cache on disk following the caching rules of RFC 9111: successful (2xx)
// responses are stored unless marked no-store, served without traffic while fresh (max-age,
// Expires, or a heuristic from Last-Modified), revalidated with If-None-Match /
// If-Modified-Since when stale or marked no-cache, and refreshed by a 304. Any other status
// is never stored: a 404 or 410 (nothing there any more) or a no-store answer removes the
// entry, other errors (a 5xx, a 403, a 429) leave it as it is, stale, so that it is
// revalidated next time rather than lost to a passing fault. A 2xx answer that is not kept
// replaces the entry, which is removed. One file per address, read and written atomically
// through `files`; a file that does not read back whole, or that holds a status this cache
// does not store, is a miss and is removed. The total size is bounded with
// least-recently-used eviction. Safe to use from several threads.
class HttpCache {
 public:
  HttpCache(std::filesystem::path directory, env::Files& files, const env::Clock& clock,
            std::uint64_t maxBytes = kHttpCacheMaxBytes);

  // What to do for a GET of `url`.
  struct Plan {
    std::optional<HttpResult> answer;             // fresh: answer this, send nothing
    std::vector<std::string> conditionalHeaders;  // stale with validators: send these
    std::optional<CachedResponse> stale;          // kept to answer a 304
  };
  Plan plan(const std::string& url);

  // What a response leaves for the disk: its entry stored, refreshed or dropped. The client
  // runs it after handing the answer on, so that writing (and checksumming) a large body is
  // not on the way to the caller; it shares the body rather than copying it. The cache
  // counts the updates not yet run (see waitForUpdates); one destroyed unrun runs then.
  class Update {
   public:
    Update() = default;
    Update(Update&& other) noexcept;
    Update& operator=(Update&&) = delete;
    Update(const Update&) = delete;
    ~Update() { run(); }
    void run();

   private:
    friend class HttpCache;
    Update(HttpCache& cache, std::string url);
    HttpCache* cache_ = nullptr;
    std::uint64_t ticket_ = 0;  // this update among those not yet run (see forget)
    std::string url_;
    std::optional<CachedResponse> store_;
    bool drop_ = false;  // the entry goes (when nothing is stored)
  };

  struct Completion {
    HttpResult result;
    Update update;
  };

  // Turns what the network answered into the result for the caller, and the update that
  // stores, refreshes or drops the entry as the response says.
  Completion complete(const std::string& url, Plan& plan, long status, SharedBytes body,
                      const HttpHeaders& headers, env::Instant requestTime,
                      env::Instant responseTime);

  // Waits, at most `limit`, until every update made so far has run. True when none is left.
  bool waitForUpdates(std::chrono::milliseconds limit);

  // Drops the entry of `url`: an answer its caller found useless (a body that does not
  // decode) is not served again. The updates of `url` made before the call and not yet run
  // store nothing, so an answer already handed on is not written back after this; answers
  // that complete later are stored as usual. Any thread; waits for a write in progress.
  void forget(const std::string& url);

  const std::filesystem::path& directory() const { return directory_; }
  env::Instant now() const;

 private:
  std::filesystem::path fileFor(const std::string& url) const;
  std::optional<CachedResponse> read(const std::string& url);
  void apply(Update& update);
  void writeLocked(const CachedResponse& response);
  void evictLocked();

  std::filesystem::path directory_;
  env::Files& files_;
  const env::Clock& clock_;
  std::uint64_t maxBytes_;
  std::mutex mutex_;  // serialises writes, removals and eviction; taken before updatesMutex_

  // The updates not yet run, by ticket: their address, and whether it was forgotten since.
  struct Unrun {
    std::string url;
    bool forgotten = false;
  };
  std::mutex updatesMutex_;
  std::condition_variable updatesDone_;
  std::map<std::uint64_t, Unrun> unrun_;
  std::uint64_t nextTicket_ = 0;
};

}  // namespace hw::net
