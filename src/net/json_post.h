#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "env/status.h"

namespace hw::net {

struct JsonPostOptions {
  std::chrono::milliseconds connectTimeout{10000};
  std::chrono::milliseconds timeout{30000};  // the whole exchange
  bool plainHttp = false;                    // allow http:// (a local emulator); else https only
  size_t maxResponseBytes = size_t{1} << 20;
  std::vector<std::string> headers;  // extra "Name: value" lines
};

struct JsonPostResponse {
  env::Status failure;  // no usable answer: why (timedOut when none came in time); else ok
  long status = 0;  // HTTP status; 0 when no answer came
  std::string body;
};

// POSTs `body` as JSON to `url` with libcurl and waits for the answer. Certificates and
// host names are verified, redirects are not followed, and an answer larger than
// `maxResponseBytes` is cut off as an error. Blocks the calling thread for at most about
// `timeout`. Error texts never contain the request body.
JsonPostResponse postJson(const std::string& url, const std::string& body,
                          const JsonPostOptions& options);

}  // namespace hw::net
