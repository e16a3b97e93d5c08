#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <xxhash.h>

#include "net/curl_http_client.h"
#include "net/http_cache.h"
#include "net/http_freshness.h"
#include "support/http_server.h"
#include "support/numbered.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace hw::net {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

HttpResult fetch(HttpClient& client, const std::string& url) {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<HttpResult> result;
  client.get({url, kHttpIdleTimeout}, [&](HttpResult r) {
    std::lock_guard lock(mutex);
    result = std::move(r);
    ready.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    ready.wait_for(lock, 20s, [&] { return result.has_value(); });
  }
  // The cache stores a response after its caller has it; wait for that, as a process does
  // before it ends, so that the next request sees the entry.
  EXPECT_TRUE(client.flush(20s));
  std::lock_guard lock(mutex);
  return result.value_or(
      HttpResult{env::Status(env::StatusCode::timedOut, "no completion"), 0, {}, false});
}

std::string text(const HttpResult& r) { return std::string(r.bytes().begin(), r.bytes().end()); }

// A server whose reply per path the test sets, and a client with a disk cache in a fresh
// directory whose clock the test moves.
class HttpCacheTest : public ::testing::Test {
 protected:
  HttpCacheTest() {
    clock.set(env::Instant{} + std::chrono::seconds(1'700'000'000));
    makeClient();
  }

  void makeClient(std::uint64_t maxBytes = kHttpCacheMaxBytes) {
    client.reset();
    cache = std::make_unique<HttpCache>(dir.path() / "http", files, clock, maxBytes);
    client = std::make_unique<CurlHttpClient>(CurlHttpClientOptions{.cache = cache.get()});
  }

  void reply(const std::string& path, test::Reply r) {
    std::lock_guard lock(mutex);
    replies[path] = std::move(r);
  }

  size_t entries() const {
    size_t count = 0;
    if (fs::exists(dir.path() / "http"))
      for (const auto& e : fs::directory_iterator(dir.path() / "http"))
        count += e.path().extension() == ".entry";
    return count;
  }

  test::TempDir dir;
  test::FixedClock clock;
  env::PosixFiles files;
  std::mutex mutex;
  std::map<std::string, test::Reply> replies;
  test::LoopbackHttpServer server{[this](const test::SeenRequest& request) {
    std::lock_guard lock(mutex);
    auto found = replies.find(request.target);
    return found == replies.end() ? test::Reply{404, {}, "none"} : found->second;
  }};
  std::unique_ptr<HttpCache> cache;
  std::unique_ptr<CurlHttpClient> client;
};

TEST_F(HttpCacheTest, AFreshResponseIsServedWithoutTrafficUntilItsMaxAgePasses) {
  reply("/p", {200, {{"Cache-Control", "max-age=60"}}, "one"});
  EXPECT_EQ(text(fetch(*client, server.url("/p"))), "one");
  reply("/p", {200, {{"Cache-Control", "max-age=60"}}, "two"});
  clock.advance(59s);
  const HttpResult hit = fetch(*client, server.url("/p"));
  EXPECT_TRUE(hit.fromCache);
  EXPECT_EQ(hit.status, 200);
  EXPECT_EQ(text(hit), "one");
  EXPECT_EQ(server.requestCount(), 1u);

  clock.advance(2s);
  EXPECT_EQ(text(fetch(*client, server.url("/p"))), "two");
  EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(HttpCacheTest, AProcessThatRestartsFindsTheStoredResponse) {
  reply("/p", {200, {{"Cache-Control", "max-age=3600"}}, "photo"});
  fetch(*client, server.url("/p"));
  makeClient();
  EXPECT_EQ(text(fetch(*client, server.url("/p"))), "photo");
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(HttpCacheTest, StaleResponsesAreRevalidatedAndA304KeepsTheStoredBody) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    const char* sentField;
    const char* sentValue;
  };
  const Case cases[] = {
      {"etag with no-cache",
       {{"ETag", "\"v1\""}, {"Cache-Control", "no-cache"}},
       "if-none-match",
       "\"v1\""},
      {"last-modified with max-age=0",
       {{"Last-Modified", "Tue, 14 Nov 2023 00:00:00 GMT"}, {"Cache-Control", "max-age=0"}},
       "if-modified-since",
       "Tue, 14 Nov 2023 00:00:00 GMT"},
  };
  for (const Case& c : cases) {
    const std::string target = server.url("/x");
    reply("/x", {200, c.headers, "original"});
    const size_t before = server.requestCount();
    EXPECT_EQ(text(fetch(*client, target)), "original") << c.name;
    reply("/x", {304, {{"Cache-Control", "max-age=100"}}, ""});
    const HttpResult revalidated = fetch(*client, target);
    EXPECT_EQ(revalidated.status, 200) << c.name;
    EXPECT_TRUE(revalidated.fromCache) << c.name;
    EXPECT_EQ(text(revalidated), "original") << c.name;
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 2) << c.name;
    EXPECT_EQ(requests.back().header(c.sentField), c.sentValue) << c.name;
    // The 304 brought a max-age: now fresh without traffic.
    EXPECT_EQ(text(fetch(*client, target)), "original") << c.name;
    EXPECT_EQ(server.requestCount(), before + 2) << c.name;
    clock.advance(101s);
  }
}

TEST_F(HttpCacheTest, NoStoreIsNeverKeptAndRemovesAnEarlierEntry) {
  reply("/p", {200, {{"Cache-Control", "max-age=0"}, {"ETag", "\"a\""}}, "kept"});
  fetch(*client, server.url("/p"));
  EXPECT_EQ(entries(), 1u);
  reply("/p", {200, {{"Cache-Control", "no-store, max-age=600"}}, "secret"});
  EXPECT_EQ(text(fetch(*client, server.url("/p"))), "secret");
  EXPECT_EQ(entries(), 0u);
  EXPECT_EQ(text(fetch(*client, server.url("/p"))), "secret");
  EXPECT_EQ(server.requestCount(), 3u);
}

TEST_F(HttpCacheTest, ADamagedEntryIsAMiss) {
  reply("/p", {200, {{"Cache-Control", "max-age=600"}}, "good body"});
  fetch(*client, server.url("/p"));
  ASSERT_EQ(entries(), 1u);
  for (const auto& e : fs::directory_iterator(dir.path() / "http")) {
    // Flip one byte of the body and cut the file short in turn.
    std::fstream f(e.path(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(-20, std::ios::end);
    f.put('#');
  }
  EXPECT_EQ(text(fetch(*client, server.url("/p"))), "good body");
  EXPECT_EQ(server.requestCount(), 2u);
  for (const auto& e : fs::directory_iterator(dir.path() / "http"))
    fs::resize_file(e.path(), fs::file_size(e.path()) / 2);
  EXPECT_EQ(text(fetch(*client, server.url("/p"))), "good body");
  EXPECT_EQ(server.requestCount(), 3u);
  // Rewritten whole: the next one is a hit.
  EXPECT_TRUE(fetch(*client, server.url("/p")).fromCache);
}

TEST_F(HttpCacheTest, TheTotalSizeIsBoundedAndTheLeastRecentlyUsedGoFirst) {
  makeClient(3 * 1024);
  const std::string body(600, 'b');
  for (const char* path : {"/a", "/b", "/c", "/d", "/e"}) {
    reply(path, {200, {{"Cache-Control", "max-age=600"}}, body});
    fetch(*client, server.url(path));
    std::this_thread::sleep_for(20ms);  // distinct use times
  }
  std::uint64_t total = 0;
  for (const auto& e : fs::directory_iterator(dir.path() / "http")) total += e.file_size();
  EXPECT_LE(total, 3u * 1024);
  EXPECT_GE(entries(), 3u);
  const size_t before = server.requestCount();
  EXPECT_TRUE(fetch(*client, server.url("/e")).fromCache);  // the newest stays
  fetch(*client, server.url("/a"));                         // the oldest went
  EXPECT_EQ(server.requestCount(), before + 1);
}

// Files whose writes wait until the test lets them through.
class HeldWrites final : public env::Files {
 public:
  explicit HeldWrites(env::Files& files) : files_(files) {}
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  env::Result<env::FileData> readFile(const fs::path& file, uint64_t maxBytes,
                                      const env::FileInfo* known) override {
    return files_.readFile(file, maxBytes, known);
  }
  env::Result<env::FileInfo> stat(const fs::path& path) override { return files_.stat(path); }
  env::Result<std::vector<env::DirectoryEntry>> list(const fs::path& folder) override {
    return files_.list(folder);
  }
  env::Status writeAtomically(const fs::path& file, std::span<const std::string_view> pieces,
                              const env::WriteOptions& options) override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return released_; });
    return files_.writeAtomically(file, pieces, options);
  }
  using env::Files::writeAtomically;
  env::Status remove(const fs::path& file) override { return files_.remove(file); }
  env::Status touch(const fs::path& file) override { return files_.touch(file); }

 private:
  env::Files& files_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
};

TEST_F(HttpCacheTest, TheCallerHasTheBodyBeforeTheCacheHasWrittenIt) {
  HeldWrites held(files);
  // Whatever happens, the client lets go of `held` before it goes.
  struct Finally {
    std::function<void()> run;
    ~Finally() { run(); }
  } finally{[&] {
    held.release();
    client.reset();
    cache.reset();
  }};
  client.reset();
  cache = std::make_unique<HttpCache>(dir.path() / "http", held, clock);
  client = std::make_unique<CurlHttpClient>(CurlHttpClientOptions{.cache = cache.get()});
  reply("/p", {200, {{"Cache-Control", "max-age=600"}}, "photo"});

  std::mutex m;
  std::condition_variable arrived;
  std::optional<HttpResult> result;
  client->get({server.url("/p"), kHttpIdleTimeout}, [&](HttpResult r) {
    std::lock_guard lock(m);
    result = std::move(r);
    arrived.notify_all();
  });
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(arrived.wait_for(lock, 20s, [&] { return result.has_value(); }));
  }
  EXPECT_EQ(text(*result), "photo");
  // The write is still held: flushing gives up at its limit, and nothing is stored yet.
  EXPECT_FALSE(client->flush(50ms));
  EXPECT_EQ(entries(), 0u);

  held.release();
  EXPECT_TRUE(client->flush(20s));
  EXPECT_EQ(entries(), 1u);
  EXPECT_TRUE(fetch(*client, server.url("/p")).fromCache);
  EXPECT_EQ(server.requestCount(), 1u);
}

// The start of a JPEG file and of a gzip stream: what a misbehaving server sends where the
// client expects a photo. The client never looks inside a body.
const std::string kJpeg =
    std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + std::string(500, 'j');
const std::string kGzip = std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10) + "zz";

// An error answer is never stored, whatever its fields and body. It removes the stored entry
// when the server says there is nothing there (404, 410) or that nothing may be kept
// (no-store); any other error leaves the entry as it was, stale, so that it is revalidated
// next time.
TEST_F(HttpCacheTest, ErrorAnswersAreNeverStored) {
  struct Case {
    const char* name;
    int status;
    std::vector<std::pair<std::string, std::string>> headers;
    bool entryStays;
  };
  const Case cases[] = {
      {"404", 404, {{"Cache-Control", "max-age=600"}}, false},
      {"410", 410, {}, false},
      {"503 no-store", 503, {{"Cache-Control", "no-store"}}, false},
      {"500", 500, {{"Cache-Control", "max-age=600"}}, true},
      {"403", 403, {{"Cache-Control", "max-age=600"}}, true},
      {"429", 429, {{"Retry-After", "1"}}, true},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = test::numbered("/error-", index++);
    const std::string url = server.url(path);
    // Nothing stored: the error answer is not kept, and the next request asks again.
    reply(path, {c.status, c.headers, kJpeg});
    size_t stored = entries();
    for (int i = 0; i < 2; ++i) {
      const HttpResult answer = fetch(*client, url);
      ASSERT_TRUE(answer.ok());
      EXPECT_EQ(answer.status, c.status);
      EXPECT_FALSE(answer.fromCache);
      EXPECT_EQ(text(answer), kJpeg);
      EXPECT_EQ(entries(), stored);
    }
    // A stored entry, stale with a validator, met by the same error.
    reply(path, {200, {{"ETag", "\"v1\""}, {"Cache-Control", "max-age=0"}}, "photo"});
    fetch(*client, url);
    stored = entries();
    reply(path, {c.status, c.headers, kJpeg});
    EXPECT_EQ(fetch(*client, url).status, c.status);
    EXPECT_EQ(entries(), c.entryStays ? stored : stored - 1);
    // Once mended, a kept entry is revalidated, and a 304 brings it back.
    reply(path, {304, {{"Cache-Control", "max-age=600"}}, ""});
    const HttpResult mended = fetch(*client, url);
    EXPECT_EQ(server.requests().back().header("if-none-match"), c.entryStays ? "\"v1\"" : "");
    if (c.entryStays) {
      EXPECT_EQ(mended.status, 200);
      EXPECT_EQ(text(mended), "photo");
    }
  }
}

// An entry stored with an error status (as earlier versions did) is a miss, and goes.
TEST_F(HttpCacheTest, AStoredErrorAnswerIsAMiss) {
  reply("/p", {200, {{"Cache-Control", "max-age=600"}}, kJpeg});
  fetch(*client, server.url("/p"));
  ASSERT_EQ(entries(), 1u);
  for (const auto& e : fs::directory_iterator(dir.path() / "http")) {
    std::string bytes;
    {
      std::ifstream in(e.path(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The status line follows the address; the last line is the checksum of what precedes it.
    const std::string field = server.url("/p") + "\n200\n";
    const size_t at = bytes.find(field);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, field.size(), server.url("/p") + "\n404\n");
    bytes.resize(bytes.size() - 17);
    char sum[18];
    std::snprintf(sum, sizeof sum, "%016llx\n",
                  static_cast<unsigned long long>(XXH3_64bits(bytes.data(), bytes.size())));
    std::ofstream(e.path(), std::ios::binary | std::ios::trunc) << bytes << sum;
  }
  reply("/p", {200, {{"Cache-Control", "max-age=600"}}, "mended"});
  const HttpResult answer = fetch(*client, server.url("/p"));
  EXPECT_FALSE(answer.fromCache);
  EXPECT_EQ(text(answer), "mended");
  EXPECT_EQ(server.requestCount(), 2u);
}

// forget drops the entry whenever it comes: inside the completion (before the write that
// follows it, which then writes nothing), after that write, or for an answer from the cache.
// The next request goes to the server, and its answer is kept again.
TEST_F(HttpCacheTest, AForgottenAnswerIsNotServedAgain) {
  enum class When { insideTheCompletion, afterTheWrite, afterAHit };
  for (When when : {When::insideTheCompletion, When::afterTheWrite, When::afterAHit}) {
    SCOPED_TRACE(static_cast<int>(when));
    const std::string path = "/p" + std::to_string(static_cast<int>(when));
    const std::string url = server.url(path);
    reply(path, {200, {{"Cache-Control", "max-age=600"}}, "<html>down for maintenance</html>"});
    const size_t before = server.requestCount();
    if (when == When::insideTheCompletion) {
      std::mutex m;
      std::condition_variable arrived;
      bool done = false;
      client->get({url, kHttpIdleTimeout}, [&](HttpResult) {
        client->forget(url);
        std::lock_guard lock(m);
        done = true;
        arrived.notify_all();
      });
      std::unique_lock lock(m);
      ASSERT_TRUE(arrived.wait_for(lock, 20s, [&] { return done; }));
    } else {
      fetch(*client, url);
      if (when == When::afterAHit) {
        ASSERT_TRUE(fetch(*client, url).fromCache);
      }
      client->forget(url);
    }
    ASSERT_TRUE(client->flush(20s));
    EXPECT_EQ(entries(), 0u);
    reply(path, {200, {{"Cache-Control", "max-age=600"}}, "photo"});
    const HttpResult next = fetch(*client, url);
    EXPECT_FALSE(next.fromCache);
    EXPECT_EQ(text(next), "photo");
    EXPECT_EQ(server.requestCount(), before + 2);
    EXPECT_EQ(entries(), 1u);
    client->forget(url);
  }
}

// A forget that comes while the answer's write is under way waits for it and removes what
// it wrote; one that comes before the write begins leaves it nothing to write. Either way
// nothing is left.
TEST_F(HttpCacheTest, AForgetDuringTheWriteWins) {
  HeldWrites held(files);
  struct Finally {
    std::function<void()> run;
    ~Finally() { run(); }
  } finally{[&] {
    held.release();
    client.reset();
    cache.reset();
  }};
  client.reset();
  cache = std::make_unique<HttpCache>(dir.path() / "http", held, clock);
  client = std::make_unique<CurlHttpClient>(CurlHttpClientOptions{.cache = cache.get()});
  reply("/p", {200, {{"Cache-Control", "max-age=600"}}, "not a photo"});

  std::mutex m;
  std::condition_variable arrived;
  bool done = false;
  client->get({server.url("/p"), kHttpIdleTimeout}, [&](HttpResult) {
    std::lock_guard lock(m);
    done = true;
    arrived.notify_all();
  });
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(arrived.wait_for(lock, 20s, [&] { return done; }));
  }
  std::thread forgetting([&] { client->forget(server.url("/p")); });
  held.release();
  forgetting.join();
  EXPECT_TRUE(client->flush(20s));
  EXPECT_EQ(entries(), 0u);
}

// What a misbehaving server sends where a photo is expected, as the client and its cache
// meet it: each answer is handed on as it came (a failure for a body cut short), an error
// answer is never kept whatever its body, and a complete answer that the caller finds
// useless and forgets is not served again: once the server is mended, the photo comes.
TEST_F(HttpCacheTest, AMisbehavingServerLeavesNothingBehind) {
  const std::vector<std::pair<std::string, std::string>> cacheable = {
      {"Cache-Control", "max-age=600"}};
  auto with = [&](int status, std::string body,
                  std::vector<std::pair<std::string, std::string>> extra = {}) {
    test::Reply r{status, cacheable, std::move(body)};
    r.headers.insert(r.headers.end(), extra.begin(), extra.end());
    return r;
  };
  auto cut = [&](bool reset) {
    test::Reply r = with(200, kJpeg);
    r.cutAfter = 100;
    r.reset = reset;
    return r;
  };
  struct Case {
    const char* name;
    test::Reply reply;
    bool answered;  // a response came (else the transfer failed)
    bool useless;   // a 2xx the caller cannot use, which it forgets
  };
  const Case cases[] = {
      {"404 with a JPEG body", with(404, kJpeg, {{"Content-Type", "image/jpeg"}}), true, false},
      {"500 with a JPEG body", with(500, kJpeg, {{"Content-Type", "image/jpeg"}}), true, false},
      {"an HTML page", with(200, "<html>maintenance</html>", {{"Content-Type", "text/html"}}), true,
       true},
      {"a body shorter than announced, then a close", cut(false), false, false},
      {"a body shorter than announced, then a reset", cut(true), false, false},
      {"a gzip body not asked for", with(200, kGzip, {{"Content-Encoding", "gzip"}}), true, true},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = test::numbered("/answer-", index++);
    const std::string url = server.url(path);
    reply(path, c.reply);
    const size_t stored = entries();
    const HttpResult answer = fetch(*client, url);
    EXPECT_EQ(answer.ok(), c.answered) << answer.failure.message();
    if (answer.ok()) {
      EXPECT_EQ(answer.status, c.reply.status);
      EXPECT_EQ(text(answer), c.reply.body);  // as sent: nothing decoded, nothing dropped
    }
    EXPECT_EQ(server.requests().back().header("accept-encoding"), "");
    if (c.useless) {
      EXPECT_EQ(entries(), stored + 1);  // a 2xx is kept until the caller says otherwise
      client->forget(url);
    }
    EXPECT_EQ(entries(), stored);

    reply(path, with(200, kJpeg));
    const HttpResult mended = fetch(*client, url);
    ASSERT_TRUE(mended.ok()) << mended.failure.message();
    EXPECT_FALSE(mended.fromCache);
    EXPECT_EQ(text(mended), kJpeg);
    EXPECT_TRUE(fetch(*client, url).fromCache);
  }
}

TEST(HttpFreshness, LifetimeAndAgeFollowTheHeaderFields) {
  namespace f = http_freshness;
  const std::int64_t now = 1'700'000'000;
  const std::string date = "Tue, 14 Nov 2023 22:13:20 GMT";  // == now
  struct Case {
    const char* name;
    HttpHeaders headers;
    long status;
    std::int64_t lifetime;
    bool storable;
  };
  const Case cases[] = {
      {"max-age", {{"cache-control", "public, max-age=300"}}, 200, 300, true},
      {"max-age wins over expires",
       {{"cache-control", "max-age=10"},
        {"date", date},
        {"expires", "Tue, 14 Nov 2023 23:13:20 GMT"}},
       200,
       10,
       true},
      {"expires", {{"date", date}, {"expires", "Tue, 14 Nov 2023 23:13:20 GMT"}}, 200, 3600, true},
      {"invalid expires is stale", {{"date", date}, {"expires", "0"}}, 200, 0, false},
      {"heuristic from last-modified",
       {{"date", date}, {"last-modified", "Sat, 04 Nov 2023 22:13:20 GMT"}},
       200,
       86400,
       true},
      {"no heuristic for 500",
       {{"date", date}, {"last-modified", "Sat, 04 Nov 2023 22:13:20 GMT"}},
       500,
       0,
       false},
      {"explicit freshness for 500", {{"cache-control", "max-age=5"}}, 500, 5, false},
      {"explicit freshness for 404", {{"cache-control", "max-age=5"}}, 404, 5, false},
      {"heuristic for 404, never stored",
       {{"date", date}, {"last-modified", "Sat, 04 Nov 2023 22:13:20 GMT"}},
       404,
       86400,
       false},
      {"malformed max-age", {{"cache-control", "max-age=soon"}}, 200, 0, false},
      {"no-cache", {{"cache-control", "no-cache, max-age=600"}, {"etag", "\"x\""}}, 200, 0, true},
      {"no-store", {{"cache-control", "no-store"}, {"etag", "\"x\""}}, 200, 0, false},
      {"vary star", {{"cache-control", "max-age=60"}, {"vary", "*"}}, 200, 60, false},
      {"nothing", {}, 200, 0, false},
      {"partial content", {{"cache-control", "max-age=60"}}, 206, 60, false},
  };
  for (const Case& c : cases) {
    const auto d = f::parse(c.headers);
    EXPECT_EQ(f::freshnessLifetime(d, c.status, now), c.lifetime) << c.name;
    EXPECT_EQ(f::storable(d, c.status, now), c.storable) << c.name;
  }
  // Age: the Age field plus the request's round trip plus the time stored.
  const auto aged = f::parse({{"age", "100"}, {"date", date}});
  EXPECT_EQ(f::currentAge(aged, now - 2, now, now + 50), 100 + 2 + 50);
}

}  // namespace
}  // namespace hw::net
