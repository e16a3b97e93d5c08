// The HTTP stack's loadable module, as heartwell-desktop uses it: a download whose body is
// large enough for bulk memory (filled by the module, freed by the program), a download
// through the program's disk cache, a JSON POST, and a module of another build refused.

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "env/bulk_memory.h"
#include "env/loadable_module.h"
#include "net/http_cache.h"
#include "net/http_module.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace hw::net {
namespace {

HttpResult download(HttpClient& client, const std::string& url) {
  std::promise<HttpResult> answer;
  HttpRequest request;
  request.url = url;
  client.get(std::move(request), [&answer](HttpResult result) {
    answer.set_value(std::move(result));
  });
  return answer.get_future().get();
}

TEST(HttpModule, TheModuleDownloadsIntoTheProgramsBulkMemoryAndThroughItsCache) {
  const std::string big(3 << 20, 'x');  // above kBulkBytes: the program's bulk memory
  static_assert((3 << 20) >= env::kBulkBytes);
  test::LoopbackHttpServer server([&big](const test::SeenRequest& request) {
    test::Reply reply;
    reply.body = request.target == "/big" ? big : "small";
    reply.headers.emplace_back("Cache-Control", "max-age=600");
    return reply;
  });
  test::TempDir dir;
  test::TestEnv env;
  HttpCache cache(dir.path() / "http", env.files, env.clock);
  for (int round = 0; round < 2; ++round) {
    CurlHttpClientOptions options;
    options.cache = &cache;
    const auto client = makeCurlHttpClient(options);
    const HttpResult result = download(*client, server.url("/big"));
    ASSERT_TRUE(result.ok()) << result.failure.message();
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.bytes().size(), big.size());
    // The second client finds the first one's answer in the program's cache.
    EXPECT_EQ(result.fromCache, round == 1);
    EXPECT_TRUE(client->flush(std::chrono::seconds(10)));
  }
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST(HttpModule, AJsonPostGoesThroughTheModule) {
  test::LoopbackHttpServer server([](const test::SeenRequest& request) {
    test::Reply reply;
    reply.body = R"({"echo":)" + request.body + "}";
    return reply;
  });
  JsonPostOptions options;
  options.plainHttp = true;
  const JsonPostResponse response = postJson(server.url("/post"), R"({"a":1})", options);
  ASSERT_TRUE(response.failure.ok()) << response.failure.message();
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, R"({"echo":{"a":1}})");
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(server.requests()[0].header("content-type"), "application/json");
}

TEST(HttpModule, TheBuiltModuleHasTheEntryThisBuildExpects) {
  std::string error;
  void* entry = env::openProgramModuleEntry(kHttpModuleFile, kHttpModuleEntry, error);
  ASSERT_NE(entry, nullptr) << error;
  const HttpModule* module = reinterpret_cast<HttpModuleEntry>(entry)();
  EXPECT_EQ(module->version, kHttpModuleVersion);
  EXPECT_EQ(module->size, sizeof(HttpModule));
  EXPECT_EQ(env::openProgramModuleEntry(kHttpModuleFile, "heartwell_no_such_entry", error),
            nullptr);
  EXPECT_NE(error.find("has no"), std::string::npos) << error;
}

}  // namespace
}  // namespace hw::net
