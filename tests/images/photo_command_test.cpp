/*
 * Runs the widget program as a child process against a loopback HTTP server and judges it from
 * outside: exit status, printed text, the PNG it writes and the number of requests the server saw.
 * A TempDir serves as the home of the child, so runs that are given the same one share a disk
 * cache, and nothing else carries over between them. The helpers build the shell command and the
 * gzip body used for one of the faulty answers.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "env/debug_text.h"
#include "decoding/photos.h"
#include "support/http_server.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace hw::images {
namespace {

struct WidgetRun {
  int status;
  std::string output;
};

// Runs heartwell-widget with its caches in `home`; `arguments` are shell words.
WidgetRun runWidget(const test::TempDir& home, const std::string& arguments) {
  // exec replaces the shell, so the exit code is that of the program itself. The shell splits
  // `arguments` into words first, which is why callers put addresses and paths in single quotes.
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
  // Each turn is a new process with the same home, so what the first run held in memory is gone
  // and only its disk cache can serve the second.
  for (int run = 0; run < 2; ++run) {
    const WidgetRun result = runWidget(home, "photo '" + url + "' --out '" + png.string() + "'");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output,
              env::debugQuoted("imageForUrl: " + url) + "\n" + "{\"width\":300,\"height\":225}\n");
    cairo_surface_t* written = cairo_image_surface_create_from_png(png.c_str());
    EXPECT_EQ(cairo_image_surface_get_width(written), 300);
    EXPECT_EQ(cairo_image_surface_get_height(written), 225);
    cairo_surface_destroy(written);
  }
  // One request for two runs: the second was answered from disk, as max-age=3600 allows for an
  // hour.
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST(PhotoCommand, SaysSoWhenThereIsNoImage) {
  test::LoopbackHttpServer server([](const test::SeenRequest&) {
    return test::Reply{404, {}, "<html>not found</html>"};
  });
  test::TempDir home;
  const auto png = home.path() / "fitted.png";
  // One address is answered with 404, the other is no address at all. Both must end the same way,
  // with status 1 and no PNG.
  for (const std::string& url : {server.url("/missing.jpg"), std::string("no address")}) {
    const WidgetRun result = runWidget(home, "photo '" + url + "' --out '" + png.string() + "'");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("{\"image\":null}\n"), std::string::npos) << result.output;
    EXPECT_FALSE(std::filesystem::exists(png));
  }
}

// `bytes` as a gzip stream of stored (uncompressed) deflate blocks.
std::string gzipped(const std::string& bytes) {
  // CRC-32 as gzip wants it, taken bit by bit from the low end: it starts with all bits set and is
  // inverted at the end.
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char c : bytes) {
    crc ^= c;
    // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // mixed in only for a set bit.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  crc = ~crc;
  // Appends the low `size` bytes of `value`, lowest first: 0x1234 with size 2 gives 0x34, 0x12.
  auto little = [](std::string& out, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  // The length is given because the header contains zero bytes, at which a plain C string would
  // end.
  std::string out("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\xFF", 10);
  size_t at = 0;
  // The body runs at least once, so empty input still gets the final block that a deflate stream
  // needs.
  do {
    // A stored block has a 16-bit length, so 70000 bytes become blocks of 65535 and 4465. The flag
    // byte is 1 on the last block only, and the length is followed by its complement.
    const size_t n = std::min<size_t>(65535, bytes.size() - at);
    out += static_cast<char>(at + n == bytes.size() ? 1 : 0);
    little(out, static_cast<uint32_t>(n), 2);
    little(out, static_cast<uint32_t>(~n & 0xFFFF), 2);
    out.append(bytes, at, n);
    at += n;
  } while (at < bytes.size());
  little(out, crc, 4);
  little(out, static_cast<uint32_t>(bytes.size()), 4);
  return out;
}

// A server that misbehaves shows no photo and leaves nothing behind in the disk cache: an
// error answer whose body is a picture, a complete answer that is no picture, a body cut
// short. Once the server is mended, the next run shows the photo.
TEST(PhotoCommand, AFaultyAnswerShowsNoPhotoAndIsNotKept) {
  const auto bytes = test::readPhoto("landscape.jpg");
  const std::string jpeg(bytes.begin(), bytes.end());
  const std::vector<std::pair<std::string, std::string>> kept = {{"Cache-Control", "max-age=3600"}};
  // Every answer, faulty or not, carries the one-hour Cache-Control, so a faulty one that is not
  // kept was refused for its content and not for want of permission to store it.
  auto with = [&](int status, std::string body,
                  std::vector<std::pair<std::string, std::string>> extra) {
    test::Reply r{status, kept, std::move(body)};
    r.headers.insert(r.headers.end(), extra.begin(), extra.end());
    return r;
  };
  test::Reply cut = with(200, jpeg, {{"Content-Type", "image/jpeg"}});
  cut.cutAfter = jpeg.size() / 2;
  cut.reset = false;
  struct Case {
    const char* name;
    test::Reply fault;
  };
  const Case cases[] = {
      {"404 with a JPEG body", with(404, jpeg, {{"Content-Type", "image/jpeg"}})},
      {"500 with a JPEG body", with(500, jpeg, {{"Content-Type", "image/jpeg"}})},
      {"an HTML page",
       with(200, "<html>down for maintenance</html>", {{"Content-Type", "text/html"}})},
      {"a body shorter than announced", cut},
      {"a gzip body not asked for",
       with(200, gzipped(jpeg), {{"Content-Type", "image/jpeg"}, {"Content-Encoding", "gzip"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex mutex;
    bool mended = false;
    // The handler runs while the test thread waits for the child process, so `mended` is shared
    // between threads and guarded by the mutex.
    test::LoopbackHttpServer server([&](const test::SeenRequest&) {
      std::lock_guard lock(mutex);
      return mended ? with(200, jpeg, {{"Content-Type", "image/jpeg"}}) : c.fault;
    });
    test::TempDir home;
    const std::string url = server.url("/photo.jpg");
    const auto png = home.path() / "fitted.png";
    const std::string arguments = "photo '" + url + "' --out '" + png.string() + "'";

    const WidgetRun faulty = runWidget(home, arguments);
    EXPECT_EQ(faulty.status, 1) << faulty.output;
    EXPECT_NE(faulty.output.find("{\"image\":null}\n"), std::string::npos) << faulty.output;
    EXPECT_FALSE(std::filesystem::exists(png));

    {
      // The lock must be released before the next run starts; otherwise the handler would block on
      // it while this thread waits for the child.
      std::lock_guard lock(mutex);
      mended = true;
    }
    const WidgetRun after = runWidget(home, arguments);
    EXPECT_EQ(after.status, 0) << after.output;
    EXPECT_NE(after.output.find("{\"width\":300,\"height\":225}\n"), std::string::npos)
        << after.output;
    // One request for each run: the faulty answer was not served again from disk.
    EXPECT_EQ(server.requestCount(), 2u);
  }
}

}  // namespace
}  // namespace hw::images
