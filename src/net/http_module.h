#pragma once

// The HTTP stack as a loadable module: libcurl and what it brings (its TLS libraries,
// Kerberos, LDAP, SSH, HTTP/2, IDN) are loaded by a program that opens it only when the
// program first downloads or signs in. What the module exports and what the program that opens
// it (http_loadable.cpp) expects; both sides come from one source tree in one build, so C++
// types cross, and the table's size and version catch a module of another build.

#include <cstddef>
#include <string>

#include "env/loadable_module.h"
#include "net/curl_http_client.h"
#include "net/json_post.h"

namespace hw::net {

inline constexpr int kHttpModuleVersion = 1;
// The module's file name, in the program's module directory.
inline constexpr const char* kHttpModuleFile = "http-client.so";
// The name of the entry the module exports.
inline constexpr const char* kHttpModuleEntry = "heartwell_http_client";

struct HttpModule {
  int version;
  std::size_t size;  // sizeof(HttpModule) of the module's build
  // A new client; the caller owns it (its destructor is the module's).
  HttpClient* (*makeClient)(const CurlHttpClientOptions&);
  JsonPostResponse (*postJson)(const std::string& url, const std::string& body,
                               const JsonPostOptions& options);
  // The program's bulk memory, for the bodies the module fills. Called once, first.
  void (*useBulkMemory)(const env::ProgramBulkMemory&);
};

using HttpModuleEntry = const HttpModule* (*)();

}  // namespace hw::net
