#include "net/http_freshness.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "net/http_text.h"

namespace hw::platform::http_freshness {

namespace {

using http_text::lower;
using http_text::trim;

// A delta-seconds value; malformed values give nothing, huge ones saturate.
std::optional<std::int64_t> deltaSeconds(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    text = text.substr(1, text.size() - 2);
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
    return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) return std::int64_t{2147483648};
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Statuses a cache may store with a heuristic lifetime (RFC 9110 section 15.1).
bool heuristicallyCacheable(long status) {
  switch (status) {
    case 200:
    case 203:
    case 204:
    case 300:
    case 301:
    case 308:
    case 404:
    case 405:
    case 410:
    case 414:
    case 501:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<std::int64_t> parseDate(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const time_t parsed = curl_getdate(text.c_str(), nullptr);
  if (parsed == -1) return std::nullopt;
  return static_cast<std::int64_t>(parsed);
}

Directives parse(const HttpHeaders& headers) {
  Directives d;
  bool sawExpires = false;
  std::string expiresText;
  for (const auto& [name, value] : headers) {
    if (name == "cache-control") {
      std::string_view rest = value;
      while (!rest.empty()) {
        // Split on commas outside quoted strings.
        size_t end = 0;
        bool quoted = false;
        for (; end < rest.size(); ++end) {
          if (rest[end] == '"') quoted = !quoted;
          if (rest[end] == ',' && !quoted) break;
        }
        std::string_view item = trim(rest.substr(0, end));
        rest = end < rest.size() ? rest.substr(end + 1) : std::string_view();
        const size_t eq = item.find('=');
        const std::string key = lower(trim(item.substr(0, eq)));
        const std::string_view argument =
            eq == std::string_view::npos ? "" : trim(item.substr(eq + 1));
        if (key == "no-store")
          d.noStore = true;
        else if (key == "no-cache")
          d.noCache = true;
        else if (key == "max-age") {
          // A malformed max-age makes the response stale rather than fresh for ever.
          d.maxAge = deltaSeconds(argument).value_or(0);
        }
      }
    } else if (name == "pragma") {
      if (lower(value).find("no-cache") != std::string::npos) d.noCache = true;
    } else if (name == "expires") {
      sawExpires = true;
      expiresText = value;
    } else if (name == "date") {
      d.date = parseDate(value);
    } else if (name == "last-modified") {
      d.lastModified = parseDate(value);
      d.lastModifiedText = value;
    } else if (name == "age") {
      d.age = deltaSeconds(value).value_or(0);
    } else if (name == "etag") {
      d.etag = value;
    } else if (name == "vary") {
      if (trim(value) == "*") d.varyAll = true;
    }
  }
  if (sawExpires) d.expires = parseDate(expiresText).value_or(0);
  return d;
}

std::int64_t freshnessLifetime(const Directives& d, long status, std::int64_t responseTime) {
  if (d.noCache) return 0;
  if (d.maxAge) return *d.maxAge;
  const std::int64_t date = d.date.value_or(responseTime);
  if (d.expires) return std::max<std::int64_t>(0, *d.expires - date);
  if (d.lastModified && heuristicallyCacheable(status))
    return std::max<std::int64_t>(0, (date - *d.lastModified) / 10);
  return 0;
}

std::int64_t currentAge(const Directives& d, std::int64_t requestTime, std::int64_t responseTime,
                        std::int64_t now) {
  const std::int64_t date = d.date.value_or(responseTime);
  const std::int64_t apparentAge = std::max<std::int64_t>(0, responseTime - date);
  const std::int64_t responseDelay = std::max<std::int64_t>(0, responseTime - requestTime);
  const std::int64_t correctedAge = d.age + responseDelay;
  const std::int64_t initialAge = std::max(apparentAge, correctedAge);
  return initialAge + std::max<std::int64_t>(0, now - responseTime);
}

bool storable(const Directives& d, long status, std::int64_t responseTime) {
  if (d.noStore || d.varyAll) return false;
  // Only a whole successful answer is kept: an error page is no representation of what was
  // asked for, whatever its body (a 404 may well carry a picture), and a partial one is not
  // whole.
  if (status < 200 || status > 299 || status == 206) return false;
  const bool explicitFreshness = d.maxAge.has_value() || d.expires.has_value();
  if (!explicitFreshness && !heuristicallyCacheable(status)) return false;
  const bool validators = !d.etag.empty() || d.lastModified.has_value();
  return validators || freshnessLifetime(d, status, responseTime) > 0;
}

}  // namespace hw::platform::http_freshness
