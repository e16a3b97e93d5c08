#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "decoding/decode.h"
#include "env/arriving_bytes.h"
#include "photos.h"

namespace hw::decoding {
namespace {

using env::ArrivingBytes;

// Feeds `bytes` to an ArrivingBytes in parts from a thread of its own, as a download does, and
// ends after `end` bytes: complete, or failed when `fail`.
class Feeder {
 public:
  Feeder(const std::vector<std::uint8_t>& bytes, std::size_t end, bool fail)
      : bytes_(std::make_shared<const std::vector<std::uint8_t>>(bytes)),
        arriving_(bytes_->data(), bytes_, bytes_->size()) {
    thread_ = std::thread([this, end, fail] {
      const std::size_t part = std::max<std::size_t>(1, bytes_->size() / 7);
      for (std::size_t have = 0; have < end;) {
        have = std::min(end, have + part);
        arriving_.arrived(have);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      arriving_.finish(!fail);
    });
  }
  ~Feeder() { thread_.join(); }
  const ArrivingBytes& arriving() const { return arriving_; }

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
  ArrivingBytes arriving_;
  std::thread thread_;
};

bool samePixels(const Bitmap& a, const Bitmap& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (test::pixelAt(a, x, y) != test::pixelAt(b, x, y)) return false;
  return true;
}

// Decoded as its bytes arrive, a photo is the one its bytes in memory give: JPEG and PNG (read
// as they come; a progressive JPEG from its DC scans once all are in; turned, and in sRGB) and
// the other formats (read once all are in).
TEST(DecodeArriving, GivesWhatTheWholeBytesGive) {
  const FitRequest box{40, 40};
  for (const char* name :
       {"landscape.jpg", "progressive.jpg", "orientation-6.jpg", "cmyk.jpg", "p3-icc.jpg",
        "rgb.png", "interlaced.png", "palette.png", "rgb16.png", "exif-after-pixels.png",
        "orientation-5.png", "p3-icc.png", "lossy.webp", "plain.heic"}) {
    SCOPED_TRACE(name);
    const auto bytes = test::readPhoto(name);
    const auto expected = decodeImage(bytes, box);
    ASSERT_TRUE(expected);
    Feeder feeder(bytes, bytes.size(), false);
    const auto image = decodeArrivingImage(feeder.arriving(), box);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, expected->width);
    EXPECT_EQ(image->height, expected->height);
    EXPECT_TRUE(samePixels(image->bitmap, expected->bitmap));
  }
}

// Bytes that stop early give nothing, whether the transfer failed or the file is cut short,
// and at whatever point they stop; nothing waits for ever.
TEST(DecodeArriving, BytesThatStopEarlyGiveNothing) {
  struct Case {
    const char* name;
    double end;  // the share of the bytes that arrive
    bool fail;
  };
  const Case cases[] = {
      {"landscape.jpg", 0.0, true},  {"landscape.jpg", 0.5, true},
      {"landscape.jpg", 0.5, false}, {"landscape.jpg", 0.999, false},
      {"progressive.jpg", 0.6, true}, {"rgb.png", 0.5, true},
      {"rgb.png", 0.5, false},       {"interlaced.png", 0.9, false},
      {"landscape.jpg", 1.0, true},  // all bytes, but the transfer failed at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.end) + (c.fail ? " failed" : ""));
    const auto bytes = test::readPhoto(c.name);
    Feeder feeder(bytes, static_cast<std::size_t>(c.end * static_cast<double>(bytes.size())),
                  c.fail);
    EXPECT_FALSE(decodeArrivingImage(feeder.arriving(), {40, 40}));
  }
}

// Files refused from their bytes in memory are refused as they arrive: chunks declaring more
// bytes than the download announces, a picture above the pixel limit.
TEST(DecodeArriving, RefusedFilesAreRefusedAsTheyArrive) {
  for (const char* name : {"chunk-bomb-tEXt.png", "chunk-bomb-zTXt.png", "chunk-bomb-iTXt.png",
                           "chunk-bomb-sPLT.png", "chunk-bomb-pCAL.png", "chunk-bomb-sCAL.png",
                           "bomb.png", "random.bin"}) {
    SCOPED_TRACE(name);
    const auto bytes = test::readPhoto(name);
    ASSERT_FALSE(decodeImage(bytes, {40, 40}));
    Feeder feeder(bytes, bytes.size(), false);
    EXPECT_FALSE(decodeArrivingImage(feeder.arriving(), {40, 40}));
  }
}

}  // namespace
}  // namespace hw::decoding
