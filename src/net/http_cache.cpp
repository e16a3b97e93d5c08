#include "net/http_cache.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "env/clock.h"
#include "net/http_freshness.h"

namespace hw::platform {

namespace fs = std::filesystem;
namespace freshness = http_freshness;

namespace {

constexpr std::string_view kMagic = "heartwell-http-cache 1\n";
constexpr const char* kEntrySuffix = ".entry";

// Only these fields are kept: what caching needs, nothing that identifies the user.
bool keptField(const std::string& name) {
  return name == "cache-control" || name == "pragma" || name == "expires" || name == "date" ||
         name == "last-modified" || name == "age" || name == "etag" || name == "vary" ||
         name == "content-type";
}

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash = 14695981039346656037ull) {
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string hex(std::uint64_t value) {
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(value));
  return buffer;
}

std::int64_t seconds(Instant t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::string serialise(const CachedResponse& r) {
  std::ostringstream out;
  out << kMagic << r.url.size() << '\n'
      << r.url << '\n'
      << r.status << '\n'
      << r.requestTime << '\n'
      << r.responseTime << '\n'
      << r.headers.size() << '\n';
  for (const auto& [name, value] : r.headers) out << name << '\n' << value << '\n';
  out << r.body.size() << '\n';
  return out.str();
}

// Reads one entry, reusing `data`'s buffer for the body; anything malformed gives nothing.
std::optional<CachedResponse> parse(Bytes data) {
  std::string_view all(reinterpret_cast<const char*>(data.data()), data.size());
  if (!all.starts_with(kMagic)) return std::nullopt;
  // The last line is the checksum of everything before it.
  if (all.size() < kMagic.size() + 17 || all.back() != '\n') return std::nullopt;
  const std::string_view checksum = all.substr(all.size() - 17, 16);
  std::string_view rest = all.substr(0, all.size() - 17);
  if (hex(fnv1a(rest)) != checksum) return std::nullopt;
  rest.remove_prefix(kMagic.size());

  auto line = [&]() -> std::optional<std::string_view> {
    const size_t end = rest.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view text = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return text;
  };
  auto number = [&]() -> std::optional<std::int64_t> {
    auto text = line();
    if (!text || text->empty() || text->size() > 19) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
  };
  CachedResponse r;
  auto urlLength = number();
  if (!urlLength || *urlLength < 0 || static_cast<size_t>(*urlLength) + 1 > rest.size())
    return std::nullopt;
  r.url = std::string(rest.substr(0, static_cast<size_t>(*urlLength)));
  rest.remove_prefix(static_cast<size_t>(*urlLength));
  if (rest.empty() || rest.front() != '\n') return std::nullopt;
  rest.remove_prefix(1);
  auto status = number(), requestTime = number(), responseTime = number(), count = number();
  if (!status || !requestTime || !responseTime || !count || *count < 0 || *count > 1000)
    return std::nullopt;
  r.status = static_cast<long>(*status);
  r.requestTime = *requestTime;
  r.responseTime = *responseTime;
  for (std::int64_t i = 0; i < *count; ++i) {
    auto name = line(), value = line();
    if (!name || !value) return std::nullopt;
    r.headers.emplace_back(std::string(*name), std::string(*value));
  }
  auto bodyLength = number();
  if (!bodyLength || *bodyLength < 0 || static_cast<size_t>(*bodyLength) != rest.size())
    return std::nullopt;
  const size_t offset = static_cast<size_t>(rest.data() - all.data());
  const size_t length = rest.size();
  data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(offset));
  data.resize(length);
  r.body = std::move(data);
  return r;
}

}  // namespace

HttpCache::HttpCache(fs::path directory, const Clock* clock, std::uint64_t maxBytes)
    : directory_(std::move(directory)), clock_(clock), maxBytes_(maxBytes) {}

Instant HttpCache::now() const { return clock_ ? clock_->now() : std::chrono::system_clock::now(); }

fs::path HttpCache::fileFor(const std::string& url) const {
  return directory_ / (hex(fnv1a(url)) + kEntrySuffix);
}

std::optional<CachedResponse> HttpCache::read(const std::string& url) {
  const fs::path file = fileFor(url);
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::error_code error;
  const auto size = fs::file_size(file, error);
  if (error || size > maxBytes_ + (1 << 20)) return std::nullopt;
  Bytes data(static_cast<size_t>(size));
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (static_cast<size_t>(in.gcount()) != data.size()) return std::nullopt;
  auto entry = parse(std::move(data));
  if (!entry || entry->url != url) {
    // Damaged, or another address whose name collides: either way not this one's entry.
    if (!entry) fs::remove(file, error);
    return std::nullopt;
  }
  // Recently used: eviction goes by modification time.
  fs::last_write_time(file, fs::file_time_type::clock::now(), error);
  return entry;
}

void HttpCache::write(const CachedResponse& response) {
  std::lock_guard lock(mutex_);
  std::error_code error;
  if (!fs::exists(directory_, error)) {
    fs::create_directories(directory_, error);
    if (error) return;
    // Photos of a private journal: readable by their owner only.
    fs::permissions(directory_, fs::perms::owner_all, error);
  }
  static std::atomic<unsigned> counter{0};
  const fs::path target = fileFor(response.url);
  const fs::path temporary =
      target.string() + ".tmp." + std::to_string(getpid()) + "." + std::to_string(counter++);
  // Written piece by piece so that a large body is not copied.
  const std::string head = serialise(response);
  const std::string_view body(reinterpret_cast<const char*>(response.body.data()),
                              response.body.size());
  const std::string checksum = hex(fnv1a(body, fnv1a(head))) + "\n";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
    out.write(checksum.data(), static_cast<std::streamsize>(checksum.size()));
    out.close();
    if (!out) {
      fs::remove(temporary, error);
      return;
    }
  }
  fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, error);
  fs::rename(temporary, target, error);
  if (error) {
    fs::remove(temporary, error);
    return;
  }
  evictLocked();
}

void HttpCache::remove(const std::string& url) {
  std::lock_guard lock(mutex_);
  std::error_code error;
  fs::remove(fileFor(url), error);
}

void HttpCache::evictLocked() {
  struct File {
    fs::path path;
    std::uint64_t size;
    fs::file_time_type used;
  };
  std::vector<File> files;
  std::uint64_t total = 0;
  std::error_code error;
  const auto staleTemporary = fs::file_time_type::clock::now() - std::chrono::minutes(10);
  for (fs::directory_iterator it(directory_, error), end; !error && it != end;
       it.increment(error)) {
    const fs::path path = it->path();
    std::error_code e;
    const auto used = fs::last_write_time(path, e);
    if (e) continue;
    if (path.string().find(".tmp.") != std::string::npos) {
      if (used < staleTemporary) fs::remove(path, e);  // left by a process that died mid-write
      continue;
    }
    if (path.extension() != kEntrySuffix) continue;
    const auto size = fs::file_size(path, e);
    if (e) continue;
    total += size;
    files.push_back({path, size, used});
  }
  if (total <= maxBytes_) return;
  std::sort(files.begin(), files.end(),
            [](const File& a, const File& b) { return a.used < b.used; });
  for (const File& file : files) {
    if (total <= maxBytes_) break;
    std::error_code e;
    if (fs::remove(file.path, e)) total -= file.size;
  }
}

HttpCache::Plan HttpCache::plan(const std::string& url) {
  Plan plan;
  auto entry = read(url);
  if (!entry) return plan;
  const auto d = freshness::parse(entry->headers);
  const std::int64_t lifetime = freshness::freshnessLifetime(d, entry->status, entry->responseTime);
  const std::int64_t age =
      freshness::currentAge(d, entry->requestTime, entry->responseTime, seconds(now()));
  if (lifetime > age) {
    HttpResult answer;
    answer.status = entry->status;
    answer.body = std::move(entry->body);
    answer.fromCache = true;
    plan.answer = std::move(answer);
    return plan;
  }
  if (!d.etag.empty()) plan.conditionalHeaders.push_back("If-None-Match: " + d.etag);
  if (!d.lastModifiedText.empty())
    plan.conditionalHeaders.push_back("If-Modified-Since: " + d.lastModifiedText);
  if (!plan.conditionalHeaders.empty()) plan.stale = std::move(entry);
  return plan;
}

HttpResult HttpCache::complete(const std::string& url, Plan& plan, long status, Bytes body,
                               const HttpHeaders& headers, Instant requestTime,
                               Instant responseTime) {
  HttpResult result;
  if (status == 304 && plan.stale) {
    // Not modified: the stored response stands, with its fields refreshed from the 304.
    CachedResponse refreshed = std::move(*plan.stale);
    plan.stale.reset();
    for (const auto& header : headers) {
      const auto& name = header.first;
      if (!keptField(name) || name == "content-type") continue;
      std::erase_if(refreshed.headers,
                    [&name = name](const auto& field) { return field.first == name; });
    }
    for (const auto& field : headers)
      if (keptField(field.first) && field.first != "content-type")
        refreshed.headers.push_back(field);
    refreshed.requestTime = seconds(requestTime);
    refreshed.responseTime = seconds(responseTime);
    const auto d = freshness::parse(refreshed.headers);
    if (d.noStore)
      remove(url);
    else
      write(refreshed);
    result.status = refreshed.status;
    result.body = std::move(refreshed.body);
    result.fromCache = true;
    return result;
  }

  const auto d = freshness::parse(headers);
  if (freshness::storable(d, status, seconds(responseTime)) && body.size() <= maxBytes_ / 4) {
    CachedResponse stored;
    stored.url = url;
    stored.status = status;
    for (const auto& field : headers)
      if (keptField(field.first)) stored.headers.push_back(field);
    stored.requestTime = seconds(requestTime);
    stored.responseTime = seconds(responseTime);
    stored.body = std::move(body);
    write(stored);
    body = std::move(stored.body);
  } else {
    remove(url);  // whatever was stored is superseded by a response that is not kept
  }
  result.status = status;
  result.body = std::move(body);
  return result;
}

}  // namespace hw::platform
