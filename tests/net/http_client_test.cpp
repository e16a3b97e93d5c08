/*
 * Runs CurlHttpClient against a loopback server in the same process and checks both the result its
 * completion delivers and the requests the server saw. A test gives the server a handler that
 * builds the reply, whole, oversized, trickled, cut or hanging, then starts a request with get().
 * The completion runs on another thread, so a Waiter carries the result back to the test thread
 * under a mutex. Failures are expected as a result that is not ok(), delivered through the same
 * completion as a success.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "env/bulk_memory.h"
#include "net/curl_http_client.h"
#include "support/http_server.h"
#include "support/numbered.h"

namespace hw::net {
namespace {

using namespace std::chrono_literals;

// Waits for one completion and remembers on which thread it ran.
class Waiter {
 public:
  // The callback holds a plain pointer to this Waiter, so the Waiter must stay alive until the
  // completion has run. Counting the calls lets a test notice a completion that runs twice.
  HttpCompletion completion() {
    return [this](HttpResult result) {
      std::lock_guard lock(mutex_);
      ++calls_;
      thread_ = std::this_thread::get_id();
      result_ = std::move(result);
      // Notified with the lock still held: the waiting thread cannot return from wait(), and then
      // destroy the condition variable, before this call is done.
      ready_.notify_all();
    };
  }
  // The predicate looks at the count, so a completion that ran before wait() was called is seen as
  // well. After 20 s without one the test is marked as failed, and the caller gets a timedOut
  // result instead of hanging.
  HttpResult wait() {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(ready_.wait_for(lock, 20s, [&] { return calls_ > 0; })) << "no completion";
    return result_.value_or(
        HttpResult{env::Status(env::StatusCode::timedOut, "no completion"), 0, {}, false});
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::thread::id thread() {
    std::lock_guard lock(mutex_);
    return thread_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  int calls_ = 0;
  std::thread::id thread_;
  std::optional<HttpResult> result_;
};

// Turns the asynchronous get() into a blocking call, with a fresh Waiter each time so that no
// earlier result can be mistaken for this one.
HttpResult fetch(HttpClient& client, const std::string& url,
                 std::chrono::milliseconds timeout = kHttpIdleTimeout) {
  Waiter waiter;
  client.get({url, timeout}, waiter.completion());
  return waiter.wait();
}

// Status 201 rather than 200 shows that the server's own status is handed on. This client is given
// no cache, so the request must carry no validators.
TEST(CurlHttpClient, GetsTheBodyOnItsOwnThreadWithAPlainRequest) {
  test::LoopbackHttpServer server([](const test::SeenRequest&) {
    return test::Reply{201, {{"X-Kind", "plain"}}, "hello"};
  });
  CurlHttpClient client;
  Waiter waiter;
  client.get({server.url("/greeting?x=1"), kHttpIdleTimeout}, waiter.completion());
  const HttpResult result = waiter.wait();
  ASSERT_TRUE(result.ok()) << result.failure.message();
  EXPECT_EQ(result.status, 201);
  EXPECT_EQ(std::string(result.bytes().begin(), result.bytes().end()), "hello");
  EXPECT_FALSE(result.fromCache);
  EXPECT_NE(waiter.thread(), std::this_thread::get_id());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/greeting?x=1");
  for (const char* absent : {"if-none-match", "if-modified-since", "cookie", "authorization"})
    EXPECT_EQ(requests[0].header(absent), "") << absent;
}

TEST(CurlHttpClient, BodiesOverTheLimitFailWhetherAnnouncedOrNot) {
  for (bool announced : {true, false}) {
    test::LoopbackHttpServer server([announced](const test::SeenRequest&) {
      test::Reply reply{200, {}, std::string(5000, 'x')};
      // With a length the excess can be known before the body comes; without one it shows only by
      // counting what arrives. Both must fail, and neither may hand over a partial body.
      reply.noLength = !announced;
      return reply;
    });
    CurlHttpClient client(CurlHttpClientOptions{.maxBodyBytes = 1000});
    const HttpResult result = fetch(client, server.url("/big"));
    EXPECT_FALSE(result.ok()) << "announced " << announced;
    EXPECT_TRUE(result.bytes().empty());
  }
}

// A body without a length is refused as soon as it passes the limit, and the buffer it fills
// never holds more than the limit: growing by doubling held the old and the new buffer at
// once while it copied, the new one up to twice the limit.
TEST(CurlHttpClient, ABodyWithoutALengthIsRefusedAtTheLimitWithinTheLimit) {
  constexpr size_t kLimit = size_t{8} << 20;  // whole 2 MiB pages: bulk memory's unit
  test::LoopbackHttpServer server([](const test::SeenRequest&) {
    test::Reply reply{200, {}, std::string(3 * kLimit, 'x')};
    reply.noLength = true;
    return reply;
  });
  CurlHttpClient client(CurlHttpClientOptions{.maxBodyBytes = kLimit});
  // The peak is reset after the baseline is read, so that it covers this request and not earlier
  // tests. Subtracting what was already in use leaves the request's own share.
  const env::BulkMemoryUse before = env::bulkMemoryUse();
  env::resetBulkMemoryPeak();
  const HttpResult result = fetch(client, server.url("/endless"));
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.failure.code(), env::StatusCode::invalidData) << result.failure.message();
  EXPECT_EQ(result.body, nullptr);
  EXPECT_LE(env::bulkMemoryUse().peakInUse - before.inUse, kLimit);

  // Within the limit, such a body comes whole.
  test::LoopbackHttpServer fits([](const test::SeenRequest&) {
    // Exactly kLimit bytes: the limit itself is still allowed.
    test::Reply reply{200, {}, std::string(kLimit, 'y')};
    reply.noLength = true;
    return reply;
  });
  const HttpResult whole = fetch(client, fits.url("/whole"));
  ASSERT_TRUE(whole.ok()) << whole.failure.message();
  EXPECT_EQ(whole.bytes().size(), kLimit);
}

// A body of announced length is offered to be read as it arrives: the reader sees it grow,
// and it ends complete when the transfer succeeded and failed when it was cut. A body of
// unknown length is not offered; the answer brings the whole body either way.
TEST(CurlHttpClient, ABodyOfAnnouncedLengthCanBeReadAsItArrives) {
  const std::string body = "0123456789abcdefghijklmnopqrstuvwxyz";
  struct Case {
    const char* name;
    bool noLength;
    std::optional<size_t> cutAfter;
    bool offered;
  };
  const Case cases[] = {
      {"whole", false, std::nullopt, true},
      {"cut short", false, 20, true},
      {"no length", true, std::nullopt, false},
  };
  // The 36-byte body is trickled so that the reader can catch it unfinished. Cut after 20 bytes,
  // it must end as failed with "0123456789abcdefghij" seen.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LoopbackHttpServer server([&](const test::SeenRequest&) {
      test::Reply reply{200, {}, body};
      reply.noLength = c.noLength;
      reply.cutAfter = c.cutAfter;
      reply.trickleFrom = 4;
      reply.trickleInterval = std::chrono::milliseconds(2);
      return reply;
    });
    CurlHttpClient client;
    std::mutex mutex;
    std::condition_variable offered;
    std::shared_ptr<env::ArrivingBytes> arriving;
    HttpRequest request{server.url("/p"), kHttpIdleTimeout};
    request.onArriving = [&](std::shared_ptr<env::ArrivingBytes> bytes) {
      std::lock_guard lock(mutex);
      arriving = std::move(bytes);
      offered.notify_all();
    };
    Waiter waiter;
    client.get(std::move(request), waiter.completion());

    bool sawPart = false;
    env::ArrivingBytes::Arrived last;
    {
      std::unique_lock lock(mutex);
      // When no offer is expected the wait is 0 s, which only tests the predicate. The check that
      // none came is made after the completion.
      offered.wait_for(lock, std::chrono::seconds(c.offered ? 20 : 0), [&] { return arriving != nullptr; });
    }
    if (arriving) {
      // Passing the size already seen makes each call wait for more bytes or for the end. The last
      // state is kept after the loop, since it tells complete from failed.
      for (last = arriving->waitBeyond(0); !last.complete && !last.failed;
           last = arriving->waitBeyond(last.bytes.size()))
        sawPart = sawPart || last.bytes.size() < body.size();
    }
    const HttpResult result = waiter.wait();
    EXPECT_EQ(arriving != nullptr, c.offered);
    EXPECT_EQ(result.ok(), !c.cutAfter);
    if (!arriving) continue;
    EXPECT_TRUE(sawPart);
    EXPECT_EQ(last.complete, !c.cutAfter);
    EXPECT_EQ(last.failed, c.cutAfter.has_value());
    const std::string seen(last.bytes.begin(), last.bytes.end());
    EXPECT_EQ(seen, body.substr(0, c.cutAfter.value_or(body.size())));
    if (result.ok()) {
      EXPECT_EQ(std::string(result.bytes().begin(), result.bytes().end()), body);
    }
  }
}

TEST(CurlHttpClient, FollowsRedirectsWithinABound) {
  test::LoopbackHttpServer server([](const test::SeenRequest& request) {
    // The Location is relative, so it has to be resolved against the request's address. The
    // redirect's own body, "moved", must not appear in the result.
    if (request.target == "/moved") return test::Reply{302, {{"Location", "/final"}}, "moved"};
    if (request.target == "/loop") return test::Reply{302, {{"Location", "/loop"}}, ""};
    return test::Reply{200, {}, "final"};
  });
  CurlHttpClient client(CurlHttpClientOptions{.maxRedirects = 3});
  const HttpResult moved = fetch(client, server.url("/moved"));
  ASSERT_TRUE(moved.ok()) << moved.failure.message();
  EXPECT_EQ(std::string(moved.bytes().begin(), moved.bytes().end()), "final");
  EXPECT_FALSE(fetch(client, server.url("/loop")).ok());
  // /moved takes two requests, itself and /final. /loop takes at most four: the first and three
  // redirects.
  EXPECT_LE(server.requestCount(), 2u + 4u);
}

TEST(CurlHttpClient, AnIdleRequestFailsAfterItsTimeOut) {
  test::LoopbackHttpServer server([](const test::SeenRequest&) {
    test::Reply reply;
    reply.hang = true;
    return reply;
  });
  CurlHttpClient client;
  const HttpResult result = fetch(client, server.url("/never"), 200ms);
  EXPECT_FALSE(result.ok());
  // A single request also shows that a timed-out one is not sent again.
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST(CurlHttpClient, ATrickledBodyFailsAtTheTotalTimeOut) {
  test::LoopbackHttpServer server([](const test::SeenRequest&) {
    test::Reply reply{200, {}, std::string(100, 'x')};
    reply.trickleInterval = 100ms;  // well within the idle time-out, every time
    return reply;
  });
  CurlHttpClient client;
  Waiter waiter;
  HttpRequest request{server.url("/slow"), 1s};
  // Bytes keep coming every 100 ms, so the idle limit of 1 s is not reached and only this total
  // limit can end the transfer. The 5 s bound below leaves room for a slow machine.
  request.totalTimeout = 400ms;
  const auto begin = std::chrono::steady_clock::now();
  client.get(request, waiter.completion());
  EXPECT_FALSE(waiter.wait().ok());
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
  EXPECT_EQ(waiter.calls(), 1);
}

TEST(CurlHttpClient, SpeaksOnlyHttpAndHttps) {
  CurlHttpClient client;
  for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1:1/x", "gopher://127.0.0.1/"})
    EXPECT_FALSE(fetch(client, url).ok()) << url;
}

TEST(CurlHttpClient, PendingRequestsCompleteOnceWhenTheClientGoes) {
  test::LoopbackHttpServer server([](const test::SeenRequest&) {
    test::Reply reply;
    reply.hang = true;
    return reply;
  });
  // Declared outside the block so that it outlives the client, whose destruction has to complete
  // the hanging request.
  Waiter waiter;
  {
    CurlHttpClient client;
    client.get({server.url("/never"), kHttpIdleTimeout}, waiter.completion());
    // Let the request reach the server before the client goes.
    for (int i = 0; i < 200 && server.requestCount() == 0; ++i) std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(waiter.wait().ok());
  EXPECT_EQ(waiter.calls(), 1);
}

TEST(CurlHttpClient, ManyRequestsAtOnce) {
  test::LoopbackHttpServer server([](const test::SeenRequest& request) {
    // Echoing the target gives each request its own body, so an answer delivered to the wrong
    // caller would show.
    return test::Reply{200, {}, request.target};
  });
  CurlHttpClient client;
  std::vector<std::unique_ptr<Waiter>> waiters;
  std::vector<std::thread> callers;
  // All waiters exist before the first thread starts, because the threads index the vector while
  // running. They are held by pointer since a Waiter, with its mutex, cannot be moved.
  for (int i = 0; i < 8; ++i) waiters.push_back(std::make_unique<Waiter>());
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    callers.emplace_back([&, i] {
      client.get({server.url(test::numbered("/", i)), kHttpIdleTimeout}, waiters[i]->completion());
    });
  }
  // Joining shows only that the requests were handed in; the answers are awaited below.
  for (auto& caller : callers) caller.join();
  for (int i = 0; i < 8; ++i) {
    const HttpResult result = waiters[i]->wait();
    ASSERT_TRUE(result.ok()) << result.failure.message();
    EXPECT_EQ(std::string(result.bytes().begin(), result.bytes().end()), test::numbered("/", i));
  }
}

}  // namespace
}  // namespace hw::net
