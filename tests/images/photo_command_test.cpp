#include <gtest/gtest.h>

#include <cairo.h>

#include <string>

#include "env/debug_text.h"
#include "decoding/photos.h"
#include "support/http_server.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace hw {
namespace {

struct WidgetRun {
  int status;
  std::string output;
};

// Runs heartwell-widget with its caches in `home`; `arguments` are shell words.
WidgetRun runWidget(const test::TempDir& home, const std::string& arguments) {
  const test::ProcessResult result = test::runProcess(
      {"/bin/sh", "-c", "exec " + std::string(HEARTWELL_WIDGET_BIN) + " " + arguments},
      {{"XDG_CACHE_HOME", (home.path() / "cache").string()}, {"HOME", home.path().string()}});
  return {result.exitCode, result.output};
}

TEST(PhotoCommand, WritesTheFittedPhotoAndDoesNotDownloadItAgainAfterARestart) {
  const auto jpeg = test::readPhoto("landscape.jpg");
  test::LoopbackHttpServer server([&](const test::SeenRequest&) {
    return test::Reply{
        200, {{"Cache-Control", "max-age=3600"}}, std::string(jpeg.begin(), jpeg.end())};
  });
  test::TempDir home;
  const std::string url = server.url("/photo.jpg");
  const auto png = home.path() / "fitted.png";
  for (int run = 0; run < 2; ++run) {
    const WidgetRun result = runWidget(home, "photo '" + url + "' --out '" + png.string() + "'");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, platform::debugQuoted("imageForUrl: " + url) + "\n" +
                                 "{\"width\":300,\"height\":225}\n");
    cairo_surface_t* written = cairo_image_surface_create_from_png(png.c_str());
    EXPECT_EQ(cairo_image_surface_get_width(written), 300);
    EXPECT_EQ(cairo_image_surface_get_height(written), 225);
    cairo_surface_destroy(written);
  }
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST(PhotoCommand, SaysSoWhenThereIsNoImage) {
  test::LoopbackHttpServer server([](const test::SeenRequest&) {
    return test::Reply{404, {}, "<html>not found</html>"};
  });
  test::TempDir home;
  const auto png = home.path() / "fitted.png";
  for (const std::string& url : {server.url("/missing.jpg"), std::string("no address")}) {
    const WidgetRun result = runWidget(home, "photo '" + url + "' --out '" + png.string() + "'");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("{\"image\":null}\n"), std::string::npos) << result.output;
    EXPECT_FALSE(std::filesystem::exists(png));
  }
}

}  // namespace
}  // namespace hw
