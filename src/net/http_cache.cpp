#include "net/http_cache.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <sstream>
#include <utility>

#define XXH_STATIC_LINKING_ONLY  // XXH3_state_t on the stack
#include <xxhash.h>

#include "env/clock.h"
#include "net/http_freshness.h"

namespace hw::net {

namespace fs = std::filesystem;
namespace freshness = http_freshness;

namespace {

// Version 2: the checksum is XXH3-64 (version 1's was FNV-1a). An entry of another version
// reads as damaged, is dropped, and is downloaded again.
constexpr std::string_view kMagic = "heartwell-http-cache 2\n";
constexpr const char* kEntrySuffix = ".entry";

// Only these fields are kept: what caching needs, nothing that identifies the user.
bool keptField(const std::string& name) {
  return name == "cache-control" || name == "pragma" || name == "expires" || name == "date" ||
         name == "last-modified" || name == "age" || name == "etag" || name == "vary" ||
         name == "content-type";
}

// Names entry files after their address.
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

// An entry's checksum line (without its newline): XXH3-64 of the pieces one after the other.
std::string checksum(std::initializer_list<std::string_view> pieces) {
  XXH3_state_t state;
  XXH3_64bits_reset(&state);
  for (std::string_view piece : pieces) XXH3_64bits_update(&state, piece.data(), piece.size());
  return hex(XXH3_64bits_digest(&state));
}

bool successful(long status) { return status >= 200 && status <= 299; }

std::int64_t seconds(env::Instant t) {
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
  out << (r.body ? r.body->size() : 0) << '\n';
  return out.str();
}

// Reads one entry; anything malformed gives nothing.
// The entry's body is the end of `file`'s bytes, which become the body's buffer: the head
// and the checksum line are cut off, and the body is not copied.
std::optional<CachedResponse> parse(Bytes file) {
  const std::string_view all(reinterpret_cast<const char*>(file.data()), file.size());
  if (!all.starts_with(kMagic)) return std::nullopt;
  // The last line is the checksum of everything before it.
  if (all.size() < kMagic.size() + 17 || all.back() != '\n') return std::nullopt;
  const std::string_view stored = all.substr(all.size() - 17, 16);
  std::string_view rest = all.substr(0, all.size() - 17);
  if (checksum({rest}) != stored) return std::nullopt;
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
  const size_t bodyStart = static_cast<size_t>(rest.data() - all.data());
  file.resize(bodyStart + rest.size());
  file.erase(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(bodyStart));
  r.body = std::make_shared<const Bytes>(std::move(file));
  return r;
}

}  // namespace

HttpCache::HttpCache(fs::path directory, env::Files& files, const env::Clock& clock,
                     std::uint64_t maxBytes)
    : directory_(std::move(directory)), files_(files), clock_(clock), maxBytes_(maxBytes) {}

env::Instant HttpCache::now() const { return clock_.now(); }

fs::path HttpCache::fileFor(const std::string& url) const {
  return directory_ / (hex(fnv1a(url)) + kEntrySuffix);
}

std::optional<CachedResponse> HttpCache::read(const std::string& url) {
  const fs::path file = fileFor(url);
  auto data = files_.readBytes(file, maxBytes_ + (1 << 20));
  if (!data) return std::nullopt;
  auto entry = parse(std::move(*data));
  if (!entry || entry->url != url) {
    // Damaged, or another address whose name collides: either way not this one's entry.
    if (!entry) (void)files_.remove(file);
    return std::nullopt;
  }
  if (!successful(entry->status)) {
    // Stored before error answers were refused: an error page is never served as the answer.
    (void)files_.remove(file);
    return std::nullopt;
  }
  // Recently used: eviction goes by modification time.
  (void)files_.touch(file);
  return entry;
}

void HttpCache::writeLocked(const CachedResponse& response) {
  // Written piece by piece so that a large body is not copied.
  const std::string head = serialise(response);
  static const Bytes kEmpty;
  const Bytes& bytes = response.body ? *response.body : kEmpty;
  const std::string_view body(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::string sum = checksum({head, body}) + "\n";
  const std::string_view pieces[] = {head, body, sum};
  // Photos of a private journal: readable by their owner only.
  env::WriteOptions options;
  options.fileMode = 0600;
  options.createFolders = true;
  options.folderMode = 0700;
  // The entry's checksum catches one that a crash left half on disk; waiting for the disk
  // would only slow the download that is being stored.
  options.syncData = false;
  if (!files_.writeAtomically(fileFor(response.url), pieces, options).ok()) return;
  evictLocked();
}

void HttpCache::apply(Update& update) {
  std::lock_guard lock(mutex_);
  bool forgotten = false;
  {
    std::lock_guard updates(updatesMutex_);
    forgotten = unrun_.at(update.ticket_).forgotten;
  }
  // A forgotten address's entry is already gone, and the answer is not written back.
  if (!forgotten) {
    if (update.store_)
      writeLocked(*update.store_);
    else if (update.drop_)
      (void)files_.remove(fileFor(update.url_));
  }
  std::lock_guard updates(updatesMutex_);
  unrun_.erase(update.ticket_);
  if (unrun_.empty()) updatesDone_.notify_all();
}

void HttpCache::forget(const std::string& url) {
  // Under the write lock: a write of this address in progress ends first, and one not yet
  // begun sees the mark and writes nothing.
  std::lock_guard lock(mutex_);
  {
    std::lock_guard updates(updatesMutex_);
    for (auto& [ticket, unrun] : unrun_)
      if (unrun.url == url) unrun.forgotten = true;
  }
  (void)files_.remove(fileFor(url));
}

void HttpCache::evictLocked() {
  struct File {
    fs::path path;
    std::uint64_t size;
    std::int64_t used;
  };
  auto entries = files_.list(directory_);
  if (!entries) return;
  std::vector<File> files;
  std::uint64_t total = 0;
  const std::int64_t staleTemporary = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          (now() - std::chrono::minutes(10)).time_since_epoch())
                                          .count();
  for (const env::DirectoryEntry& entry : *entries) {
    const fs::path path = directory_ / entry.name;
    if (entry.name.find(env::kTemporaryFileMarker) != std::string::npos) {
      // Left by a process that died mid-write.
      if (entry.info.modifiedNanos < staleTemporary) (void)files_.remove(path);
      continue;
    }
    if (path.extension() != kEntrySuffix || entry.info.type != env::FileInfo::Type::regular)
      continue;
    total += entry.info.size;
    files.push_back({path, entry.info.size, entry.info.modifiedNanos});
  }
  if (total <= maxBytes_) return;
  std::sort(files.begin(), files.end(),
            [](const File& a, const File& b) { return a.used < b.used; });
  for (const File& file : files) {
    if (total <= maxBytes_) break;
    if (files_.remove(file.path).ok()) total -= file.size;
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

HttpCache::Update::Update(HttpCache& cache, std::string url)
    : cache_(&cache), url_(std::move(url)) {
  std::lock_guard lock(cache.updatesMutex_);
  ticket_ = ++cache.nextTicket_;
  cache.unrun_.emplace(ticket_, Unrun{url_});
}

HttpCache::Update::Update(Update&& other) noexcept
    : cache_(std::exchange(other.cache_, nullptr)),
      ticket_(other.ticket_),
      url_(std::move(other.url_)),
      store_(std::move(other.store_)),
      drop_(other.drop_) {}

void HttpCache::Update::run() {
  HttpCache* cache = std::exchange(cache_, nullptr);
  if (!cache) return;
  cache->apply(*this);
  store_.reset();
}

bool HttpCache::waitForUpdates(std::chrono::milliseconds limit) {
  std::unique_lock lock(updatesMutex_);
  return updatesDone_.wait_for(lock, limit, [this] { return unrun_.empty(); });
}

HttpCache::Completion HttpCache::complete(const std::string& url, Plan& plan, long status,
                                          SharedBytes body, const HttpHeaders& headers,
                                          env::Instant requestTime, env::Instant responseTime) {
  Completion done{HttpResult{}, Update(*this, url)};
  HttpResult& result = done.result;
  if (!body) body = std::make_shared<const Bytes>();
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
    result.status = refreshed.status;
    result.body = refreshed.body;
    result.fromCache = true;
    if (freshness::parse(refreshed.headers).noStore)
      done.update.drop_ = true;
    else
      done.update.store_ = std::move(refreshed);
    return done;
  }

  const auto d = freshness::parse(headers);
  if (freshness::storable(d, status, seconds(responseTime)) && body->size() <= maxBytes_ / 4) {
    CachedResponse stored;
    stored.url = url;
    stored.status = status;
    for (const auto& field : headers)
      if (keptField(field.first)) stored.headers.push_back(field);
    stored.requestTime = seconds(requestTime);
    stored.responseTime = seconds(responseTime);
    stored.body = body;
    done.update.store_ = std::move(stored);
  } else if (successful(status) || d.noStore || status == 404 || status == 410) {
    // Whatever was stored is superseded by a representation that is not kept, or the server
    // says there is nothing there any more, or that nothing of it may be kept.
    done.update.drop_ = true;
  }
  // Another error (a 5xx, a 403, a 429) says nothing of the stored response: it stays, stale,
  // and is revalidated next time.
  result.status = status;
  result.body = std::move(body);
  return done;
}

}  // namespace hw::net
