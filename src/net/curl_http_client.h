#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "net/http_client.h"

namespace hw::net {

class HttpCache;

// Bodies larger than this end the transfer as an error, so that a hostile or broken server
// cannot make the process hold an unbounded download in memory. A body of unannounced length
// is refused as soon as it passes the limit and never holds much more memory than the limit.
inline constexpr std::size_t kHttpMaxBodyBytes = std::size_t{64} << 20;
inline constexpr long kHttpMaxRedirects = 10;

struct CurlHttpClientOptions {
  HttpCache* cache = nullptr;  // consulted and filled when set; not owned
  std::size_t maxBodyBytes = kHttpMaxBodyBytes;
  long maxRedirects = kHttpMaxRedirects;
};

// The production HTTP client: libcurl's multi interface driven by one session thread of
// its own. Completions run on that thread. Only http and https are spoken, TLS peers are
// verified, redirects are followed up to a bound. Pending requests are completed with an
// error when the client is destroyed.
class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(CurlHttpClientOptions options = {});
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  void get(HttpRequest request, HttpCompletion done) override;
  bool flush(std::chrono::milliseconds limit) override;
  void forget(const std::string& url) override;

 private:
  struct Transfer;
  void run();
  void start(std::unique_ptr<Transfer> transfer);
  void finish(Transfer* transfer, HttpResult result);

  CurlHttpClientOptions options_;
  void* multi_ = nullptr;  // CURLM*, touched only by the session thread after construction

  std::mutex mutex_;
  std::deque<std::unique_ptr<Transfer>> pending_;
  bool stopping_ = false;

  std::vector<std::unique_ptr<Transfer>> active_;  // session thread only
  std::thread thread_;
};

// The production client: a CurlHttpClient, made here in a program that links libcurl, or by
// the HTTP module in a program that opens it when it first downloads (http_loadable.cpp).
std::unique_ptr<HttpClient> makeCurlHttpClient(const CurlHttpClientOptions& options);

}  // namespace hw::net
