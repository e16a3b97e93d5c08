#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "decoding/fit.h"
#include "env/debug_text.h"
#include "images/image_loader.h"
#include "net/curl_http_client.h"
#include "photos.h"
#include "support/http_server.h"
#include "support/test_env.h"

namespace hw {
namespace {

using namespace std::chrono_literals;

enum class Where { main, background, other };

struct Outcome {
  std::optional<DecodedImage> image;
  std::string url;
  Where where = Where::other;
};

// Collects completions and tells on which queue each ran.
class Recorder {
 public:
  explicit Recorder(platform::QueueExecutor& executor) : executor_(executor) {}

  ImageLoader::Completion completion() {
    return [this](std::optional<DecodedImage> image, std::string url) {
      Where where = platform::MainQueue::onMainQueue() ? Where::main
                    : executor_.pool().onPool()        ? Where::background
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
  platform::QueueExecutor& executor_;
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
  platform::CurlHttpClient http;
  std::mutex mutex;
  std::map<std::string, test::Reply> routes;
  std::unique_ptr<test::LoopbackHttpServer> server;
  Recorder recorder{t.executor};
};

TEST_F(ImageLoaderTest, DownloadsOnceThenDecodesTheCachedBytesOnTheMainQueue) {
  route("/a.jpg", photo("landscape.jpg"));
  ImageLoader loader(t.env);
  const std::string url = server->url("/a.jpg");

  loader.imageForUrl(url, cache, recorder.completion());
  recorder.wait(1);
  loader.imageForUrl(url, cache, recorder.completion());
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
  const std::string line = platform::debugQuoted("imageForUrl: " + url);
  EXPECT_EQ(t.console.lines(), (std::vector<std::string>{line, line}));
}

TEST_F(ImageLoaderTest, ANonImageBodyIsStoredButDownloadedAgainEveryTime) {
  ImageLoader loader(t.env);
  const std::string url = server->url("/page");
  for (int round = 1; round <= 2; ++round) {
    const std::string body = "<html>error page " + std::to_string(round) + "</html>";
    route("/page", {500, {}, body});
    loader.imageForUrl(url, cache, recorder.completion());
    const auto outcomes = recorder.wait(static_cast<size_t>(round));
    ASSERT_EQ(outcomes.size(), static_cast<size_t>(round));
    EXPECT_FALSE(outcomes.back().image);
    EXPECT_EQ(outcomes.back().where, Where::main);
    auto stored = cache.object(url);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(std::string(stored->begin(), stored->end()), body);
  }
  EXPECT_EQ(server->requestCount(), 2u);

  // Once the server has a photo there, it is downloaded, decoded and replaces the page.
  route("/page", photo("orientation-6.jpg"));
  loader.imageForUrl(url, cache, recorder.completion());
  const auto outcomes = recorder.wait(3);
  ASSERT_TRUE(outcomes.back().image);
  EXPECT_EQ(outcomes.back().image->width, 64);  // turned upright
  EXPECT_EQ(outcomes.back().image->height, 32);
  EXPECT_EQ(server->requestCount(), 3u);
}

TEST_F(ImageLoaderTest, TheStatusIsNotLookedAt) {
  route("/gone.jpg", photo("landscape.jpg", 404));
  ImageLoader loader(t.env);
  loader.imageForUrl(server->url("/gone.jpg"), cache, recorder.completion());
  const auto outcomes = recorder.wait(1);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].image);
}

TEST_F(ImageLoaderTest, AnAddressThatDoesNotParseCompletesOnceWithoutTraffic) {
  ImageLoader loader(t.env);
  const std::vector<std::string> addresses = {
      "", "not a url", "http://exa mple.test/x.jpg", "photo.jpg", "http://", "%zz"};
  for (const auto& address : addresses) loader.imageForUrl(address, cache, recorder.completion());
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
  ImageLoader loader(t.env, ImageLoaderOptions{.requestTimeout = 300ms});
  loader.imageForUrl(server->url("/slow.jpg"), cache, recorder.completion());
  // Nothing listens on port 1 of the loopback address.
  loader.imageForUrl("http://127.0.0.1:1/refused.jpg", cache, recorder.completion());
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
  ImageLoader loader(t.env);
  loader.imageForUrl(server->url("/slow.jpg"), cache, recorder.completion());
  loader.imageForUrl(server->url("/cut.jpg"), cache, recorder.completion());
  const auto outcomes = recorder.wait(2);
  ASSERT_EQ(outcomes.size(), 2u);
  const auto expected = decodeImage(bytes, ImageLoaderOptions{}.decodeBox);
  ASSERT_TRUE(expected);
  for (const Outcome& o : outcomes) {
    SCOPED_TRACE(o.url);
    if (o.url == server->url("/cut.jpg")) {
      EXPECT_FALSE(o.image);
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
  ImageLoader loader(t.env);
  const std::string plain = server->url("/a.jpg");
  const std::string withFragment = plain + "#again";
  loader.imageForUrl(plain, cache, recorder.completion());
  recorder.wait(1);
  loader.imageForUrl(withFragment, cache, recorder.completion());
  recorder.wait(2);
  EXPECT_EQ(server->requestCount(), 2u);
  EXPECT_EQ(cache.count(), 2u);
  EXPECT_NE(cache.object(plain), nullptr);
  EXPECT_NE(cache.object(withFragment), nullptr);
}

TEST_F(ImageLoaderTest, FetchImageFitsThePhotoIntoThreeHundredSquare) {
  route("/tall.jpg", photo("portrait.jpg"));
  route("/bad.jpg", photo("truncated.jpg"));
  ImageLoader loader(t.env);
  struct Case {
    std::string path;
    std::optional<PixelSize> expected;
  };
  const std::vector<Case> cases = {{"/tall.jpg", PixelSize{225, 300}}, {"/bad.jpg", std::nullopt}};
  for (const Case& c : cases) {
    ThisDayItem item;
    item.imageUrl = server->url(c.path);
    std::atomic<int> calls{0};
    std::optional<Bitmap> result;
    loader.fetchImage(item, [&](std::optional<Bitmap> bitmap) {
      result = std::move(bitmap);
      ++calls;
    });
    t.executor.mainQueue().runUntil([&] { return calls.load() > 0; }, 20s);
    t.executor.mainQueue().drain(50ms);
    EXPECT_EQ(calls.load(), 1) << c.path;
    ASSERT_EQ(result.has_value(), c.expected.has_value()) << c.path;
    if (result) {
      EXPECT_EQ((PixelSize{result->width(), result->height()}), *c.expected);
    }
  }
  for (const auto& line : t.console.lines()) {
    EXPECT_EQ(line.find("continuation misuse"), std::string::npos);
  }
}

}  // namespace
}  // namespace hw
