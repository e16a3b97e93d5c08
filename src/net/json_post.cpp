/*
 * Sends one JSON POST with libcurl and blocks the calling thread until it ends. The answer is
 * gathered by collect straight into the response's body, up to the caller's limit. Only a transfer
 * that breaks off sets the failure: an HTTP error such as a 500 comes back as a status with its
 * body.
 */
#include "net/json_post.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace hw::net {

namespace {

// What collect needs during a transfer; `body` points into the response being built, which must
// stay in place until the transfer ends.
struct Sink {
  std::string* body;
  size_t limit;
  bool overflow = false;
};

// A chunk is taken whole or not at all: with a limit of 10 and 8 bytes held, 2 more fit and 3 are
// refused.
size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t bytes = size * count;
  if (sink->body->size() + bytes > sink->limit) {
    sink->overflow = true;
    return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
  }
  sink->body->append(data, bytes);
  return bytes;
}

void initialiseCurl() {
  // Threads that arrive together wait here until the one global initialisation is done.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

JsonPostResponse postJson(const std::string& url, const std::string& body,
                          const JsonPostOptions& options) {
  initialiseCurl();
  JsonPostResponse response;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    response.failure = env::Status(env::StatusCode::ioError, "cannot start an HTTP request");
    return response;
  }
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "Content-Type: application/json"), curl_slist_free_all);
  for (const auto& header : options.headers) curl_slist_append(headers.get(), header.c_str());
  char errorText[CURL_ERROR_SIZE] = {0};
  Sink sink{&response.body, options.maxResponseBytes};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, options.plainHttp ? "http,https" : "https");
  // A redirect is not followed; its 3xx status goes to the caller, and the body and headers are
  // not sent on to another address.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps libcurl from using signals for its time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  // A local emulator is reached directly, never through a proxy of the environment.
  if (options.plainHttp) curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // libcurl keeps only the pointer, so `body` must live through the perform call. The explicit
  // size below lets it hold zero bytes.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);

  const CURLcode result = curl_easy_perform(c);
  if (result != CURLE_OK) {
    // Asked first, because libcurl reports the refused chunk merely as a write error.
    if (sink.overflow) {
      response.failure = env::Status(
          env::StatusCode::invalidData,
          "the answer is larger than " + std::to_string(options.maxResponseBytes) + " bytes");
    } else {
      // errorText starts zeroed, so an empty one means libcurl gave no detail and the general text
      // for the code is used.
      response.failure =
          env::Status(result == CURLE_OPERATION_TIMEDOUT ? env::StatusCode::timedOut
                                                         : env::StatusCode::unavailable,
                      errorText[0] ? std::string(errorText) : curl_easy_strerror(result));
    }
    // Part of an answer may have arrived before the failure; it is not handed on.
    response.body.clear();
    return response;
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace hw::net
