// makeCurlHttpClient and postJson for a program that loads the HTTP stack when it first
// downloads or signs in (the desktop widget, whose first frame needs no network): libcurl and
// the libraries it brings are a loadable module, opened once from the program's module
// directory.

#include <iostream>
#include <string>
#include <thread>

#include "net/http_module.h"

namespace hw::net {

namespace {

const env::OpenedModule<HttpModule>& opened() {
  static const auto result = [] {
    auto opened =
        env::openProgramModule<HttpModule>(kHttpModuleFile, kHttpModuleEntry, kHttpModuleVersion);
    // Said once: every download and every sign-in would fail the same way.
    if (!opened.table) std::cerr << "heartwell: no HTTP client: " << opened.error << "\n";
    return opened;
  }();
  return result;
}

// What a program without the module downloads with: every request fails, with the reason.
class UnavailableHttpClient final : public HttpClient {
 public:
  explicit UnavailableHttpClient(std::string why) : why_(std::move(why)) {}
  void get(HttpRequest, HttpCompletion done) override {
    // Never on the caller's thread, as with the real client.
    std::thread([done = std::move(done), why = why_] {
      HttpResult result;
      result.failure = env::Status(env::StatusCode::unavailable, "no HTTP client: " + why);
      done(std::move(result));
    }).detach();
  }
  bool flush(std::chrono::milliseconds) override { return true; }
  void forget(const std::string&) override {}

 private:
  std::string why_;
};

}  // namespace

std::unique_ptr<HttpClient> makeCurlHttpClient(const CurlHttpClientOptions& options) {
  const auto& http = opened();
  if (!http.table) return std::make_unique<UnavailableHttpClient>(http.error);
  return std::unique_ptr<HttpClient>(http.table->makeClient(options));
}

JsonPostResponse postJson(const std::string& url, const std::string& body,
                          const JsonPostOptions& options) {
  const auto& http = opened();
  if (!http.table) {
    JsonPostResponse response;
    response.failure = env::Status(env::StatusCode::unavailable, "no HTTP client: " + http.error);
    return response;
  }
  return http.table->postJson(url, body, options);
}

}  // namespace hw::net
