#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "net/http_client.h"

namespace hw::app {

// An HTTP client made on its first request: libcurl and its session thread start only in a
// process that downloads something.
class LazyHttpClient final : public net::HttpClient {
 public:
  using Make = std::function<std::unique_ptr<net::HttpClient>()>;
  explicit LazyHttpClient(Make make) : make_(std::move(make)) {}

  void get(net::HttpRequest request, net::HttpCompletion done) override;
  // Nothing to wait for in a process that never downloaded.
  bool flush(std::chrono::milliseconds limit) override;
  // Nothing is kept in a process that never downloaded.
  void forget(const std::string& url) override {
    if (net::HttpClient* client = made_.load()) client->forget(url);
  }

 private:
  Make make_;
  std::once_flag once_;
  std::unique_ptr<net::HttpClient> client_;
  std::atomic<net::HttpClient*> made_{nullptr};
};

}  // namespace hw::app
