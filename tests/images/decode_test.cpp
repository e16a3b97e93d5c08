/*
 * Decodes sample pictures and checks their size, direction and colours, and that bytes which are
 * no whole picture give no result. Most tests go from a file through decodeImage() with a box of
 * 300 by 300, which may already reduce the picture, and some then through resized(), which brings
 * it to the exact fitted size. A decoded image therefore carries two sizes, the picture's own and
 * that of its bitmap, and the tests compare each on its own. The pictures share one layout of
 * coloured quadrants, so a single check finds turned, mirrored or miscoloured results.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "decoding/decode.h"
#include "decoding/fit.h"
#include "photos.h"

namespace hw {
namespace {

using test::near;
using test::pixelAt;
using test::readPhoto;

constexpr DecodeTarget kBox{300, 300};

std::optional<DecodedImage> decodeFile(const std::string& name, DecodeTarget target = kBox) {
  const auto bytes = readPhoto(name);
  return decodeImage(bytes, target);
}

// The four quadrants of the test pictures, sampled at their centres.
void expectQuadrants(const Bitmap& b, const std::string& name, bool grey = false) {
  // Quarter points stay far from the borders between quadrants, where scaling and lossy
  // compression mix colours, and they work at any size: a 300 by 150 bitmap is read at x 75 and
  // 225, y 37 and 112. The four colours differ, so any turn or mirroring puts a wrong one in some
  // corner.
  const int w = b.width(), h = b.height();
  const uint32_t tl = pixelAt(b, w / 4, h / 4), tr = pixelAt(b, 3 * w / 4, h / 4);
  const uint32_t bl = pixelAt(b, w / 4, 3 * h / 4), br = pixelAt(b, 3 * w / 4, 3 * h / 4);
  // The weights 0.299, 0.587 and 0.114 times 255 give 76, 150 and 29 for pure red, green and blue;
  // white stays 255.
  if (grey) {
    // Red, green, blue and white as grey levels (ITU-R 601 weights).
    EXPECT_TRUE(near(tl, 76, 76, 76)) << name << std::hex << " " << tl;
    EXPECT_TRUE(near(tr, 150, 150, 150)) << name << std::hex << " " << tr;
    EXPECT_TRUE(near(bl, 29, 29, 29)) << name << std::hex << " " << bl;
    EXPECT_TRUE(near(br, 255, 255, 255)) << name << std::hex << " " << br;
    return;
  }
  EXPECT_TRUE(near(tl, 255, 0, 0)) << name << " top left " << std::hex << tl;
  EXPECT_TRUE(near(tr, 0, 255, 0)) << name << " top right " << std::hex << tr;
  EXPECT_TRUE(near(bl, 0, 0, 255)) << name << " bottom left " << std::hex << bl;
  EXPECT_TRUE(near(br, 255, 255, 255)) << name << " bottom right " << std::hex << br;
}

TEST(DecodeImage, EveryFormatDecodesUprightWithItsColours) {
  struct Case {
    const char* file;
    bool grey;
  };
  const Case cases[] = {
      {"progressive.jpg", false}, {"grey.jpg", true},       {"cmyk.jpg", false},
      {"rgb.png", false},         {"rgb16.png", false},     {"grey.png", true},
      {"grey16.png", true},       {"grey-alpha.png", true}, {"palette.png", false},
      {"interlaced.png", false},  {"lossy.webp", false},    {"plain.heic", false},
  };
  for (const Case& c : cases) {
    auto image = decodeFile(c.file);
    ASSERT_TRUE(image) << c.file;
    // This is the size of the picture itself. The bitmap may be smaller, since 640 by 480 does not
    // fit the box.
    EXPECT_EQ(image->width, 640) << c.file;
    EXPECT_EQ(image->height, 480) << c.file;
    ASSERT_TRUE(image->bitmap.valid()) << c.file;
    expectQuadrants(image->bitmap, c.file, c.grey);
    EXPECT_EQ(pixelAt(image->bitmap, 0, 0) >> 24, 0xFFu) << c.file << " is opaque";
  }
}

TEST(DecodeImage, TransparencyComesOutPremultiplied) {
  for (const char* file : {"alpha.png", "alpha.webp"}) {
    auto image = decodeFile(file);
    ASSERT_TRUE(image) << file;
    const uint32_t p =
        pixelAt(image->bitmap, image->bitmap.width() / 4, image->bitmap.height() / 4);
    // Half alpha is 128 of 255. Premultiplied, full red becomes 255 * 128 / 255 = 128; a red of
    // 255 here would mean that the colour was left straight.
    EXPECT_NEAR(static_cast<int>(p >> 24), 128, 2) << file;
    EXPECT_TRUE(near(p, 128, 0, 0, 4)) << file << std::hex << " " << p;  // red at half alpha
  }
}

TEST(DecodeImage, LargePicturesAreReducedWhileDecodingButKeepTheirSize) {
  // fitted is the largest size of the same shape within 300 by 300. For 4000 by 3000 the factor is
  // 300 / 4000, which makes the height 225; for 1000 by 333 the height of 99.9 rounds to 100.
  struct Case {
    const char* file;
    int width, height;
    PixelSize fitted;
  };
  const Case cases[] = {
      {"landscape.jpg", 4000, 3000, {300, 225}},
      {"portrait.jpg", 3000, 4000, {225, 300}},
      {"wide.jpg", 1000, 333, {300, 100}},
      {"thumbnail.heic", 1600, 1200, {300, 225}},
  };
  for (const Case& c : cases) {
    auto image = decodeFile(c.file);
    ASSERT_TRUE(image) << c.file;
    EXPECT_EQ(image->width, c.width) << c.file;
    EXPECT_EQ(image->height, c.height) << c.file;
    // Enough pixels for the fitted size, and not many more.
    EXPECT_GE(image->bitmap.width(), c.fitted.width) << c.file;
    // The bitmap must not fall below the fitted size, or the last step would have to enlarge it
    // and blur the picture. For landscape.jpg a width from 300 to 599 passes; an eighth of the
    // original, 500 by 375, would do.
    EXPECT_GE(image->bitmap.height(), c.fitted.height) << c.file;
    EXPECT_LT(image->bitmap.width(), 2 * c.fitted.width) << c.file;
    const Bitmap fitted = resized(*image, 300, 300);
    EXPECT_EQ(fitted.width(), c.fitted.width) << c.file;
    EXPECT_EQ(fitted.height(), c.fitted.height) << c.file;
    expectQuadrants(fitted, c.file);
  }
}

// The same file stays under 600 wide when a box is given, so it is the empty target that turns the
// reduction off.
TEST(DecodeImage, FullSizeWhenNoBoxIsGiven) {
  auto image = decodeFile("landscape.jpg", DecodeTarget{});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->bitmap.width(), 4000);
  EXPECT_EQ(image->bitmap.height(), 3000);
}

TEST(DecodeImage, SmallPicturesAreDecodedWholeAndScaledUpByTheFit) {
  for (auto [file, fitted] :
       {std::pair{"small.png", PixelSize{300, 150}}, std::pair{"icon.png", PixelSize{300, 300}}}) {
    auto image = decodeFile(file);
    ASSERT_TRUE(image) << file;
    // Decoding never enlarges: the bitmap keeps the file's own width, and resized() alone scales
    // it up to the box.
    EXPECT_EQ(image->bitmap.width(), image->width) << file;
    const Bitmap out = resized(*image, 300, 300);
    EXPECT_EQ((PixelSize{out.width(), out.height()}), fitted) << file;
    expectQuadrants(out, file);
  }
}

TEST(DecodeImage, AllEightExifOrientationsComeOutUpright) {
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const std::string file = "orientation-" + std::to_string(orientation) + ".jpg";
    auto image = decodeFile(file);
    ASSERT_TRUE(image) << file;
    // The size is the upright one. Orientations 5 to 8 include a quarter turn, so width and height
    // change places between the stored rows and this result.
    EXPECT_EQ(image->width, 64) << file;
    EXPECT_EQ(image->height, 32) << file;
    const Bitmap fitted = resized(*image, 300, 300);
    EXPECT_EQ(fitted.width(), 300) << file;
    EXPECT_EQ(fitted.height(), 150) << file;
    expectQuadrants(fitted, file);
  }
}

// Writes another size into the header and leaves the picture data alone, which gives a file that
// claims any size while staying small. The bytes are taken by value, so the caller's copy is
// untouched.
std::vector<uint8_t> withJpegSize(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height) {
  // Starts after the two bytes of the start marker. The bound is an addition, so it cannot wrap
  // for a very short input, and it keeps i + 8 inside the data.
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // SOF0: length, precision, height, width
      // JPEG stores numbers with the high byte first, and the height before the width: 64 by 0 is
      // written as 00 00 00 40.
      jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(height);
      jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(width);
      return jpeg;
    }
  }
  // Records the failure and goes on, so the caller still gets its bytes back, unchanged.
  ADD_FAILURE() << "no SOF0 marker";
  return jpeg;
}

TEST(DecodeImage, BytesThatAreNoWholePictureGiveNothing) {
  const std::string html = "<html><body>Not found</body></html>";
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  // The truncated files begin with a proper header, so they show that a partly decoded picture is
  // not handed out. At four bytes a pixel, 20000 by 20000 would take 1.6 GB, which is why the size
  // has to be judged before memory is set aside.
  const Case cases[] = {
      {"empty", {}},
      {"random", readPhoto("random.bin")},
      {"html", std::vector<uint8_t>(html.begin(), html.end())},
      {"jpeg magic only", {0xFF, 0xD8, 0xFF}},
      {"png signature only", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}},
      {"truncated jpeg", readPhoto("truncated.jpg")},
      {"truncated png", readPhoto("truncated.png")},
      // Decompression bombs: refused from the header.
      {"20000 x 20000 png", readPhoto("bomb.png")},
      {"65535 x 65535 jpeg", withJpegSize(readPhoto("orientation-1.jpg"), 65535, 65535)},
      {"zero-height jpeg", withJpegSize(readPhoto("orientation-1.jpg"), 64, 0)},
  };
  for (const Case& c : cases) EXPECT_FALSE(decodeImage(c.bytes, kBox)) << c.name;
}

}  // namespace
}  // namespace hw
