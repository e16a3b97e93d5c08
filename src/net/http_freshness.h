#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_cache.h"

namespace hw::net::http_freshness {

// What a response's header fields say about caching it (RFC 9111), for a private cache.
struct Directives {
  bool noStore = false;
  bool noCache = false;  // store, but revalidate before every use
  bool varyAll = false;  // Vary: * never matches a later request
  std::optional<std::int64_t> maxAge;
  std::optional<std::int64_t> expires;  // seconds since the epoch; an invalid date is the past
  std::optional<std::int64_t> date;
  std::optional<std::int64_t> lastModified;
  std::int64_t age = 0;
  std::string etag;
  std::string lastModifiedText;
};

Directives parse(const HttpHeaders& headers);

// An HTTP date (IMF-fixdate and the two obsolete forms) as seconds since the epoch.
std::optional<std::int64_t> parseDate(const std::string& text);

// How long the response stays fresh, in seconds from its generation.
std::int64_t freshnessLifetime(const Directives& d, long status, std::int64_t responseTime);

// The response's current age at `now` (RFC 9111 section 4.2.3).
std::int64_t currentAge(const Directives& d, std::int64_t requestTime, std::int64_t responseTime,
                        std::int64_t now);

// Whether the response may be stored and is worth storing: a 2xx answer other than 206 whose
// fields allow it and that can be fresh or revalidated.
bool storable(const Directives& d, long status, std::int64_t responseTime);

}  // namespace hw::net::http_freshness
