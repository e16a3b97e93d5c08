#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "decoding/decode.h"
#include "decoding/fit.h"
#include "decoding/photos.h"
#include "env/debug_text.h"
#include "images/image_loader.h"
#include "net/curl_http_client.h"
#include "support/http_server.h"
#include "support/test_env.h"

namespace hw::images {
namespace {

using namespace std::chrono_literals;

enum class Where { main, background, other };

struct Outcome {
  std::optional<decoding::DecodedImage> image;
  std::string url;
  Where where = Where::other;
};

// Collects completions and tells on which queue each ran.
class Recorder {
 public:
  explicit Recorder(env::QueueExecutor& executor) : executor_(executor) {}

  ImageLoader::Completion completion() {
    return [this](std::optional<decoding::DecodedImage> image, std::string url) {
      Where where = env::MainQueue::onMainQueue() ? Where::main
                    : executor_.pool().onPool()   ? Where::background
                                                  : Where::other;
      std::lock_guard lock(mutex_);
      outcomes_.push_back({std::move(image), std::move(url), where});
    };
  }

  // Runs the main queue until `count` completions have come, then a little longer to catch
  // any extra one.
  std::vector<Outcome> wait(size_t count) {
    executor_.mainQueue().runUntil(
        [&] {
          std::lock_guard lock(mutex_);
          return outcomes_.size() >= count;
        },
        20s);
    executor_.mainQueue().drain(50ms);
    std::lock_guard lock(mutex_);
    return outcomes_;
  }

 private:
  env::QueueExecutor& executor_;
  std::mutex mutex_;
  std::vector<Outcome> outcomes_;
};

class ImageLoaderTest : public ::testing::Test {
 protected:
  ImageLoaderTest() {
    t.env.http = &http;
    server = std::make_unique<test::LoopbackHttpServer>([this](const test::SeenRequest& request) {
      std::lock_guard lock(mutex);
      auto found = routes.find(request.target);
      return found == routes.end() ? test::Reply{404, {}, "missing"} : found->second;
    });
  }

  void route(const std::string& path, test::Reply reply) {
    std::lock_guard lock(mutex);
    routes[path] = std::move(reply);
  }
  static test::Reply photo(const std::string& name, int status = 200) {
    const auto bytes = test::readPhoto(name);
    return {status, {{"Content-Type", "image/jpeg"}}, std::string(bytes.begin(), bytes.end())};
  }

  // Declared first so that it outlives work still draining from the queues at the end.
  ImageCache cache;
  test::TestEnv t;
  net::CurlHttpClient http;
  std::mutex mutex;
  std::map<std::string, test::Reply> routes;
  std::unique_ptr<test::LoopbackHttpServer> server;
  Recorder recorder{t.executor};
};

TEST_F(ImageLoaderTest, DownloadsOnceThenDecodesTheCachedBytesOnTheMainQueue) {
  route("/a.jpg", photo("landscape.jpg"));
  ImageLoader loader(t.env, cache);
  const std::string url = server->url("/a.jpg");

  loader.imageForUrl(url, kWidgetPhotoFit, recorder.completion());
  recorder.wait(1);
  loader.imageForUrl(url, kWidgetPhotoFit, recorder.completion());
  const auto outcomes = recorder.wait(2);

  ASSERT_EQ(outcomes.size(), 2u);
  for (const Outcome& o : outcomes) {
    ASSERT_TRUE(o.image);
    EXPECT_EQ(o.image->width, 4000);
    EXPECT_EQ(o.url, url);
    EXPECT_EQ(o.where, Where::main);
  }
  EXPECT_EQ(server->requestCount(), 1u);
  const auto requests = server->requests();
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("if-none-match"), "");
  const std::string line = env::debugQuoted("imageForUrl: " + url);
  EXPECT_EQ(t.console.lines(), (std::vector<std::string>{line, line}));
}

// Only a successful answer that decodes is a photo. Anything else gives nothing, is not kept
// in the byte cache, and is asked for again next time; once the server is mended, the photo
// comes.
TEST_F(ImageLoaderTest, AnAnswerThatIsNotAPhotoIsNeitherShownNorKept) {
  ImageLoader loader(t.env, cache);
  struct Case {
    const char* what;
    test::Reply reply;
  };
  const std::vector<Case> cases = {
      {"404 with a photo", photo("landscape.jpg", 404)},
      {"500 with a photo", photo("landscape.jpg", 500)},
      {"an HTML page", {200, {{"Content-Type", "text/html"}}, "<html>maintenance</html>"}},
      {"an HTML page without a length", {200, {}, "<html>maintenance</html>", false, true}},
  };
  size_t answered = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    route("/page", c.reply);
    const std::string url = server->url("/page");
    loader.imageForUrl(url, kWidgetPhotoFit, recorder.completion());
    const auto outcomes = recorder.wait(++answered);
    ASSERT_EQ(outcomes.size(), answered);
    EXPECT_FALSE(outcomes.back().image);
    EXPECT_EQ(outcomes.back().where, Where::main);
    EXPECT_EQ(cache.object(url), nullptr);
  }
  EXPECT_EQ(server->requestCount(), cases.size());

  route("/page", photo("orientation-6.jpg"));
  loader.imageForUrl(server->url("/page"), kWidgetPhotoFit, recorder.completion());
  const auto outcomes = recorder.wait(++answered);
  ASSERT_TRUE(outcomes.back().image);
  EXPECT_EQ(outcomes.back().image->width, 64);  // turned upright
  EXPECT_EQ(outcomes.back().image->height, 32);
  EXPECT_EQ(server->requestCount(), cases.size() + 1);
  EXPECT_NE(cache.object(server->url("/page")), nullptr);
}

TEST_F(ImageLoaderTest, AnAddressThatDoesNotParseCompletesOnceWithoutTraffic) {
  ImageLoader loader(t.env, cache);
  const std::vector<std::string> addresses = {
      "", "not a url", "http://exa mple.test/x.jpg", "photo.jpg", "http://", "%zz"};
  for (const auto& address : addresses)
    loader.imageForUrl(address, kWidgetPhotoFit, recorder.completion());
  const auto outcomes = recorder.wait(addresses.size());
  ASSERT_EQ(outcomes.size(), addresses.size());
  for (const Outcome& o : outcomes) {
    EXPECT_FALSE(o.image) << o.url;
    EXPECT_EQ(o.where, Where::background) << o.url;
  }
  EXPECT_EQ(server->requestCount(), 0u);
  EXPECT_EQ(cache.count(), 0u);
  EXPECT_EQ(t.console.lines().front(), "\"imageForUrl: \"");
}

TEST_F(ImageLoaderTest, TransferErrorsCompleteOnTheSessionThreadAndStoreNothing) {
  test::Reply hang;
  hang.hang = true;
  route("/slow.jpg", hang);
  ImageLoader loader(t.env, cache, ImageLoaderOptions{.requestTimeout = 300ms});
  loader.imageForUrl(server->url("/slow.jpg"), kWidgetPhotoFit, recorder.completion());
  // Nothing listens on port 1 of the loopback address.
  loader.imageForUrl("http://127.0.0.1:1/refused.jpg", kWidgetPhotoFit, recorder.completion());
  const auto outcomes = recorder.wait(2);
  ASSERT_EQ(outcomes.size(), 2u);
  for (const Outcome& o : outcomes) {
    EXPECT_FALSE(o.image) << o.url;
    EXPECT_EQ(o.where, Where::other) << o.url;
  }
  EXPECT_EQ(cache.count(), 0u);
}

// A photo whose last bytes come slowly is decoded as it arrives and is the photo its bytes
// give; one whose transfer is cut gives nothing and is not kept.
TEST_F(ImageLoaderTest, APhotoIsDecodedAsItArrivesAndACutTransferGivesNothing) {
  const auto bytes = test::readPhoto("landscape.jpg");
  test::Reply slow = photo("landscape.jpg");
  slow.trickleFrom = bytes.size() - 100;
  slow.trickleInterval = 1ms;
  route("/slow.jpg", slow);
  test::Reply cut = photo("landscape.jpg");
  cut.cutAfter = bytes.size() / 2;
  route("/cut.jpg", cut);
  ImageLoader loader(t.env, cache);
  loader.imageForUrl(server->url("/slow.jpg"), kWidgetPhotoFit, recorder.completion());
  loader.imageForUrl(server->url("/cut.jpg"), kWidgetPhotoFit, recorder.completion());
  const auto outcomes = recorder.wait(2);
  ASSERT_EQ(outcomes.size(), 2u);
  const auto expected = decoding::decodeImage(bytes, kWidgetPhotoFit);
  ASSERT_TRUE(expected);
  for (const Outcome& o : outcomes) {
    SCOPED_TRACE(o.url);
    if (o.url == server->url("/cut.jpg")) {
      // A transfer error completes on the HTTP client's thread, even while a decode read it.
      EXPECT_FALSE(o.image);
      EXPECT_EQ(o.where, Where::other);
      continue;
    }
    ASSERT_TRUE(o.image);
    EXPECT_EQ(o.where, Where::main);
    ASSERT_EQ(o.image->bitmap.width(), expected->bitmap.width());
    ASSERT_EQ(o.image->bitmap.height(), expected->bitmap.height());
    for (int y = 0; y < expected->bitmap.height(); y += 7)
      for (int x = 0; x < expected->bitmap.width(); x += 7)
        ASSERT_EQ(test::pixelAt(o.image->bitmap, x, y), test::pixelAt(expected->bitmap, x, y));
  }
  EXPECT_EQ(cache.count(), 1u);
  EXPECT_NE(cache.object(server->url("/slow.jpg")), nullptr);
}

TEST_F(ImageLoaderTest, TwoTextsForTheSameResourceAreTwoEntries) {
  route("/a.jpg", photo("orientation-1.jpg"));
  ImageLoader loader(t.env, cache);
  const std::string plain = server->url("/a.jpg");
  const std::string withFragment = plain + "#again";
  loader.imageForUrl(plain, kWidgetPhotoFit, recorder.completion());
  recorder.wait(1);
  loader.imageForUrl(withFragment, kWidgetPhotoFit, recorder.completion());
  recorder.wait(2);
  EXPECT_EQ(server->requestCount(), 2u);
  EXPECT_EQ(cache.count(), 2u);
  EXPECT_NE(cache.object(plain), nullptr);
  EXPECT_NE(cache.object(withFragment), nullptr);
}

// The fit travels with the request: the widget's 300 × 300 fit, or a cover of any box; the
// same address at another box is decoded again from the byte cache, without a download.
TEST_F(ImageLoaderTest, FetchImageFitsThePhotoAsTheRequestAsks) {
  route("/tall.jpg", photo("portrait.jpg"));
  route("/bad.jpg", photo("truncated.jpg"));
  ImageLoader loader(t.env, cache);
  struct Case {
    std::string path;
    FitRequest fit;
    std::optional<PixelSize> expected;
    size_t requestsAfter;
  };
  const std::vector<Case> cases = {
      {"/tall.jpg", kWidgetPhotoFit, PixelSize{225, 300}, 1},
      {"/tall.jpg", FitRequest{340, 340, FitMode::cover}, PixelSize{340, 340}, 1},
      {"/tall.jpg", FitRequest{728, 340, FitMode::cover}, PixelSize{728, 340}, 1},
      {"/bad.jpg", kWidgetPhotoFit, std::nullopt, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.fit.boxWidth));
    std::atomic<int> calls{0};
    std::optional<Bitmap> result;
    loader.fetchImage(PhotoRequest{server->url(c.path), c.fit}, [&](std::optional<Bitmap> bitmap) {
      result = std::move(bitmap);
      ++calls;
    });
    t.executor.mainQueue().runUntil([&] { return calls.load() > 0; }, 20s);
    t.executor.mainQueue().drain(50ms);
    EXPECT_EQ(calls.load(), 1);
    ASSERT_EQ(result.has_value(), c.expected.has_value());
    if (result) {
      EXPECT_EQ((PixelSize{result->width(), result->height()}), *c.expected);
    }
    EXPECT_EQ(server->requestCount(), c.requestsAfter);
  }
  for (const auto& line : t.console.lines()) {
    EXPECT_EQ(line.find("continuation misuse"), std::string::npos);
  }
}

// Hands requests to the real client and keeps the body of the last one that streamed, so a
// test can tell whether it is still arriving.
class StreamWatcher final : public net::HttpClient {
 public:
  explicit StreamWatcher(net::HttpClient& real) : real_(real) {}
  void get(net::HttpRequest request, net::HttpCompletion done) override {
    if (auto reader = std::move(request.onArriving)) {
      request.onArriving = [this, reader](std::shared_ptr<env::ArrivingBytes> bytes) {
        {
          std::lock_guard lock(mutex_);
          arriving_ = bytes;
        }
        reader(std::move(bytes));
      };
    }
    real_.get(std::move(request), std::move(done));
  }
  std::shared_ptr<env::ArrivingBytes> arriving() {
    std::lock_guard lock(mutex_);
    return arriving_;
  }

 private:
  net::HttpClient& real_;
  std::mutex mutex_;
  std::shared_ptr<env::ArrivingBytes> arriving_;
};

// A photo decoded while its bytes trickle in waits on a thread of its own: the background
// pool (one worker here) stays free for other work while the bytes are on their way.
TEST_F(ImageLoaderTest, ADecodeWaitingForBytesHoldsNoPoolWorker) {
  env::QueueExecutor oneWorker(1);
  // A client of its own, declared after the executor: it is gone, its thread joined, before
  // the executor whose main queue that thread posts to.
  net::CurlHttpClient client;
  StreamWatcher watcher(client);
  env::Env env = t.env;
  env.executor = &oneWorker;
  env.http = &watcher;
  const auto bytes = test::readPhoto("landscape.jpg");
  test::Reply slow = photo("landscape.jpg");
  slow.trickleFrom = bytes.size() - 400;
  slow.trickleInterval = 5ms;
  route("/slow.jpg", slow);
  ImageLoader loader(env, cache);

  std::atomic<bool> photoCame{false};
  loader.fetchImage(PhotoRequest{server->url("/slow.jpg"), kWidgetPhotoFit},
                    [&](std::optional<Bitmap> bitmap) { photoCame = bitmap.has_value(); });
  ASSERT_TRUE(oneWorker.mainQueue().runUntil([&] { return watcher.arriving() != nullptr; }, 20s));
  std::atomic<bool> ran{false};
  std::atomic<bool> ranWhileArriving{false};
  oneWorker.postBackground([&] {
    const auto state = watcher.arriving()->waitBeyond(0);
    ranWhileArriving = !state.complete && !state.failed;
    ran = true;
  });
  ASSERT_TRUE(oneWorker.mainQueue().runUntil([&] { return ran.load() && photoCame.load(); }, 20s));
  EXPECT_TRUE(ranWhileArriving.load());
}

}  // namespace
}  // namespace hw::images
