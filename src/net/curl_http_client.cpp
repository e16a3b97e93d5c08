#include "net/curl_http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>
#include <string_view>

#include "net/http_cache.h"
#include "net/http_text.h"

namespace hw::net {

namespace {

using SteadyClock = std::chrono::steady_clock;

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Makes room for `more` bytes after the body's, which together stay within `limit` (a larger
// body is refused before). A body whose length was not announced grows as a vector does while
// it is small; once it needs bulk memory the buffer takes the whole limit in one step.
// Bulk memory is backed only where bytes are written, so a long body costs what it holds and
// is never copied again; doubling would hold the old and the new buffer at once while it
// copies, the new one up to twice the limit, and so reach two or three times the limit before
// the body is refused.
void makeRoom(Bytes& body, size_t more, size_t limit) {
  const size_t needed = body.size() + more;
  if (needed <= body.capacity()) return;
  size_t next = std::max(needed, body.capacity() * 2);
  if (next >= env::kBulkBytes) next = limit;
  body.reserve(std::min(next, limit));
}

}  // namespace

struct CurlHttpClient::Transfer {
  HttpRequest request;
  HttpCompletion done;
  CURL* easy = nullptr;
  curl_slist* requestHeaders = nullptr;
  HttpCache::Plan plan;
  std::shared_ptr<Bytes> body = std::make_shared<Bytes>();
  std::shared_ptr<env::ArrivingBytes> arriving;  // the body as it comes, when the caller asked
  HttpHeaders headers;
  std::size_t maxBody = 0;
  bool tooLarge = false;
  SteadyClock::time_point started;
  SteadyClock::time_point lastActivity;
  curl_off_t lastDownloaded = 0;
  curl_off_t lastUploaded = 0;
  env::Instant requestTime;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  ~Transfer() {
    if (arriving) arriving->finish(false);
    if (easy) curl_easy_cleanup(easy);
    if (requestHeaders) curl_slist_free_all(requestHeaders);
  }

  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t n = size * count;
    t->lastActivity = SteadyClock::now();
    Bytes& body = *t->body;
    if (n > t->maxBody - body.size()) {
      t->tooLarge = true;
      return 0;  // ends the transfer with a write error
    }
    if (body.empty()) {
      // Size the buffer once when the length is announced, so that a large photo is not
      // copied while the buffer grows; then the buffer never moves, and a caller that asked
      // may read the body as it arrives.
      curl_off_t length = -1;
      if (curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
          length > 0 && static_cast<uint64_t>(length) <= t->maxBody) {
        body.reserve(static_cast<size_t>(length));
        if (t->request.onArriving && !t->arriving) {
          t->arriving = std::make_shared<env::ArrivingBytes>(body.data(), t->body,
                                                             static_cast<size_t>(length));
          t->request.onArriving(t->arriving);
        }
      }
    }
    if (t->arriving && n > t->arriving->announced() - body.size()) {
      // More than announced. The reader may still be reading the buffer, which its bytes
      // keep alive: it is told no more will come, and the body goes on in a new buffer.
      t->arriving->finish(false);
      t->arriving.reset();
      auto moved = std::make_shared<Bytes>();
      makeRoom(*moved, body.size() + n, t->maxBody);
      moved->assign(body.begin(), body.end());
      t->body = std::move(moved);
    }
    Bytes& filled = *t->body;
    makeRoom(filled, n, t->maxBody);
    filled.insert(filled.end(), data, data + n);
    if (t->arriving) t->arriving->arrived(filled.size());
    return n;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t n = size * count;
    t->lastActivity = SteadyClock::now();
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
      t->headers.clear();  // a new response (after a redirect or an interim 1xx)
      return n;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    t->headers.emplace_back(http_text::lower(http_text::trim(line.substr(0, colon))),
                            std::string(http_text::trim(line.substr(colon + 1))));
    return n;
  }

  static int onProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t,
                        curl_off_t uploaded) {
    auto* t = static_cast<Transfer*>(self);
    if (downloaded != t->lastDownloaded || uploaded != t->lastUploaded) {
      t->lastDownloaded = downloaded;
      t->lastUploaded = uploaded;
      t->lastActivity = SteadyClock::now();
    }
    return 0;
  }
};

CurlHttpClient::CurlHttpClient(CurlHttpClientOptions options) : options_(options) {
  initialiseCurlOnce();
  multi_ = curl_multi_init();
  thread_ = std::thread([this] { run(); });
}

CurlHttpClient::~CurlHttpClient() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
  thread_.join();
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void CurlHttpClient::get(HttpRequest request, HttpCompletion done) {
  auto transfer = std::make_unique<Transfer>();
  transfer->request = std::move(request);
  transfer->done = std::move(done);
  bool refused = false;
  {
    std::lock_guard lock(mutex_);
    if (stopping_)
      refused = true;
    else
      pending_.push_back(std::move(transfer));
  }
  if (refused) {
    // Still never on the caller's thread: a short-lived thread reports the refusal.
    std::thread([t = std::move(transfer)] {
      HttpResult result;
      result.failure = env::Status(env::StatusCode::cancelled, "the HTTP client is shutting down");
      t->done(std::move(result));
    }).detach();
    return;
  }
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void CurlHttpClient::start(std::unique_ptr<Transfer> transfer) {
  Transfer* t = transfer.get();
  if (options_.cache) {
    t->plan = options_.cache->plan(t->request.url);
    if (t->plan.answer) {
      HttpResult answer = std::move(*t->plan.answer);
      t->done(std::move(answer));
      return;
    }
  }
  t->easy = curl_easy_init();
  if (!t->easy) {
    HttpResult result;
    result.failure = env::Status(env::StatusCode::ioError, "cannot create a transfer");
    t->done(std::move(result));
    return;
  }
  t->maxBody = options_.maxBodyBytes;
  t->started = t->lastActivity = SteadyClock::now();
  // Only the cache reads the request time (for the answer's age).
  if (options_.cache) t->requestTime = options_.cache->now();
  for (const auto& header : t->plan.conditionalHeaders)
    t->requestHeaders = curl_slist_append(t->requestHeaders, header.c_str());

  const long timeoutMs = std::max<long>(1, static_cast<long>(t->request.idleTimeout.count()));
  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, t->request.url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, options_.maxRedirects);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t->maxBody));
  if (t->requestHeaders) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->requestHeaders);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, t);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
  curl_easy_setopt(e, CURLOPT_PRIVATE, t);

  if (curl_multi_add_handle(static_cast<CURLM*>(multi_), e) != CURLM_OK) {
    HttpResult result;
    result.failure = env::Status(env::StatusCode::ioError, "cannot start the transfer");
    t->done(std::move(result));
    return;
  }
  active_.push_back(std::move(transfer));
}

void CurlHttpClient::finish(Transfer* t, HttpResult result) {
  curl_multi_remove_handle(static_cast<CURLM*>(multi_), t->easy);
  auto it = std::find_if(active_.begin(), active_.end(),
                         [t](const auto& owned) { return owned.get() == t; });
  std::unique_ptr<Transfer> owned = std::move(*it);
  active_.erase(it);
  if (t->arriving) {
    t->arriving->finish(result.ok());
    t->arriving.reset();
  }
  std::optional<HttpCache::Update> update;
  if (result.ok() && options_.cache) {
    auto completed =
        options_.cache->complete(t->request.url, t->plan, result.status, std::move(result.body),
                                 t->headers, t->requestTime, options_.cache->now());
    result = std::move(completed.result);
    update.emplace(std::move(completed.update));
  }
  t->done(std::move(result));
  // The disk cache's write comes after the caller has the body (which it shares), so that a
  // photo is decoding on another core while its bytes are stored.
  if (update) update->run();
}

void CurlHttpClient::forget(const std::string& url) {
  if (options_.cache) options_.cache->forget(url);
}

bool CurlHttpClient::flush(std::chrono::milliseconds limit) {
  return options_.cache ? options_.cache->waitForUpdates(limit) : true;
}

void CurlHttpClient::run() {
  auto* multi = static_cast<CURLM*>(multi_);
  for (;;) {
    std::deque<std::unique_ptr<Transfer>> incoming;
    bool stopping;
    {
      std::lock_guard lock(mutex_);
      incoming.swap(pending_);
      stopping = stopping_;
    }
    if (stopping) {
      for (auto& t : incoming) {
        HttpResult result;
        result.failure = env::Status(env::StatusCode::cancelled, "cancelled");
        t->done(std::move(result));
      }
      while (!active_.empty()) {
        HttpResult result;
        result.failure = env::Status(env::StatusCode::cancelled, "cancelled");
        finish(active_.back().get(), std::move(result));
      }
      return;
    }
    for (auto& t : incoming) start(std::move(t));

    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
      HttpResult result;
      if (t->tooLarge) {
        result.failure = env::Status(env::StatusCode::invalidData,
                                     "the response body exceeds the download limit");
      } else if (message->data.result != CURLE_OK) {
        result.failure = env::Status(
            message->data.result == CURLE_OPERATION_TIMEDOUT ? env::StatusCode::timedOut
                                                             : env::StatusCode::unavailable,
            t->errorBuffer[0] ? t->errorBuffer : curl_easy_strerror(message->data.result));
      } else {
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &result.status);
        result.body = std::move(t->body);
      }
      finish(t, std::move(result));
    }

    // The time-outs: a transfer that has neither sent nor received anything for its idle
    // time-out fails, and so does one still running at the end of its total time-out.
    const auto now = SteadyClock::now();
    std::vector<Transfer*> idle;
    for (const auto& t : active_) {
      const auto total = t->request.totalTimeout;
      if (now - t->lastActivity >= t->request.idleTimeout ||
          (total.count() > 0 && now - t->started >= total))
        idle.push_back(t.get());
    }
    for (Transfer* t : idle) {
      HttpResult result;
      result.failure = env::Status(env::StatusCode::timedOut, "the request timed out");
      finish(t, std::move(result));
    }

    const int waitMs = active_.empty() ? 60'000 : 50;
    curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
  }
}

std::unique_ptr<HttpClient> makeCurlHttpClient(const CurlHttpClientOptions& options) {
  return std::make_unique<CurlHttpClient>(options);
}

}  // namespace hw::net
