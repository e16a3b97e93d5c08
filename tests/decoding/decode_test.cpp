#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "decoding/decode.h"
#include "decoding/fit.h"
#include "photos.h"

namespace hw::decoding {
namespace {

using test::near;
using test::pixelAt;
using test::readPhoto;

constexpr FitRequest kBox{300, 300};

std::optional<DecodedImage> decodeFile(const std::string& name, FitRequest target = kBox) {
  const auto bytes = readPhoto(name);
  return decodeImage(bytes, target);
}

// The four quadrants of the test pictures, sampled at their centres.
void expectQuadrants(const Bitmap& b, const std::string& name, bool grey = false) {
  const int w = b.width(), h = b.height();
  const uint32_t tl = pixelAt(b, w / 4, h / 4), tr = pixelAt(b, 3 * w / 4, h / 4);
  const uint32_t bl = pixelAt(b, w / 4, 3 * h / 4), br = pixelAt(b, 3 * w / 4, 3 * h / 4);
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
    EXPECT_EQ(image->width, 640) << c.file;
    EXPECT_EQ(image->height, 480) << c.file;
    ASSERT_TRUE(image->bitmap.valid()) << c.file;
    expectQuadrants(image->bitmap, c.file, c.grey);
    EXPECT_EQ(pixelAt(image->bitmap, 0, 0) >> 24, 0xFFu) << c.file << " is opaque";
  }
}

// Files from public image test suites that this decoder once got wrong, remade small.
TEST(DecodeImage, FilesOnceShownWrong) {
  struct Case {
    const char* file;
    bool decodes;
    PixelSize size = {640, 480};  // upright
  };
  const Case cases[] = {
      // EXIF orientation in PNG's eXIf chunk (here after the pixels) and WebP's EXIF chunk
      // (here with JPEG's "Exif\0\0" before the TIFF data) was ignored.
      {"exif-after-pixels.png", true, {64, 32}},
      {"exif-with-prefix.webp", true, {64, 32}},
      // A camera's HEIF thumbnail decoding to more rows than it declares (320 x 212 coded
      // as 320 x 256, the rest dark) was squeezed into the picture with a dark band.
      {"thumbnail-padded.heic", true, {480, 318}},
      // HEIF whose rotation (irot) and EXIF orientation both say how to turn it: turned once.
      {"exif-and-irot.heic", true, {64, 32}},
      // An animated WebP gave no picture; its first frame is the picture.
      {"animated.webp", true},
      // HEIF with the generic major brand, and a burst's: libheif reads them.
      {"brand-mif1.heic", true},
      {"brand-msf1.heic", true},
      // An ancillary chunk declaring 1 GiB in a 57-byte file: refused before libpng
      // allocates anything.
      {"chunk-bomb-tEXt.png", false},
      {"chunk-bomb-zTXt.png", false},
      {"chunk-bomb-iTXt.png", false},
      {"chunk-bomb-sPLT.png", false},
      {"chunk-bomb-pCAL.png", false},
      {"chunk-bomb-sCAL.png", false},
      // Large text chunks that are all there are skipped.
      {"text.png", true},
  };
  for (const Case& c : cases) {
    auto image = decodeFile(c.file);
    ASSERT_EQ(image.has_value(), c.decodes) << c.file;
    if (!image) continue;
    EXPECT_EQ((PixelSize{image->width, image->height}), c.size) << c.file;
    const Bitmap out = fitted(*image, kBox);
    expectQuadrants(out, c.file);
    // The picture reaches down to its last rows: no band below it.
    const uint32_t bottom = pixelAt(out, out.width() / 4, out.height() - 1 - out.height() / 16);
    EXPECT_TRUE(near(bottom, 0, 0, 255)) << c.file << " near the bottom " << std::hex << bottom;
  }
}

TEST(DecodeImage, AnAnimationsFirstFrameSitsInItsPlaceOnTheCanvas) {
  // A 64 x 32 canvas; the frame, the quadrants at 32 x 16, covers its bottom right quarter.
  for (const FitRequest request : {FitRequest{300, 300}, FitRequest{32, 32}}) {
    auto image = decodeFile("animated-offset.webp", request);
    ASSERT_TRUE(image) << request.boxWidth;
    EXPECT_EQ((PixelSize{image->width, image->height}), (PixelSize{64, 32}));
    const Bitmap& b = image->bitmap;
    const int w = b.width(), h = b.height();
    EXPECT_EQ(w, request.boxWidth == 300 ? 64 : 32);
    EXPECT_EQ(pixelAt(b, w / 4, h / 4), 0u) << "outside the frame: transparent";
    EXPECT_EQ(pixelAt(b, 3 * w / 4, h / 4), 0u) << "outside the frame: transparent";
    EXPECT_TRUE(near(pixelAt(b, w / 2 + w / 8, h / 2 + h / 8), 255, 0, 0, 4)) << w;
    EXPECT_TRUE(near(pixelAt(b, w - 1 - w / 8, h - 1 - h / 8), 255, 255, 255, 4)) << w;
    EXPECT_EQ(pixelAt(b, w - 1, h - 1) >> 24, 0xFFu) << "the frame reaches the corner";
  }
}

TEST(DecodeImage, TransparencyComesOutPremultiplied) {
  for (const char* file : {"alpha.png", "alpha.webp"}) {
    auto image = decodeFile(file);
    ASSERT_TRUE(image) << file;
    const uint32_t p =
        pixelAt(image->bitmap, image->bitmap.width() / 4, image->bitmap.height() / 4);
    EXPECT_NEAR(static_cast<int>(p >> 24), 128, 2) << file;
    EXPECT_TRUE(near(p, 128, 0, 0, 4)) << file << std::hex << " " << p;  // red at half alpha
  }
}

TEST(DecodeImage, LargePicturesAreReducedWhileDecodingButKeepTheirSize) {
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
    EXPECT_GE(image->bitmap.height(), c.fitted.height) << c.file;
    EXPECT_LT(image->bitmap.width(), 2 * c.fitted.width) << c.file;
    const Bitmap fitted = resized(*image, 300, 300);
    EXPECT_EQ(fitted.width(), c.fitted.width) << c.file;
    EXPECT_EQ(fitted.height(), c.fitted.height) << c.file;
    expectQuadrants(fitted, c.file);
  }
}

TEST(DecodeImage, ReducesToTheSmallestSizeThatCoversAnyBox) {
  constexpr FitMode cover = FitMode::cover;
  struct Case {
    const char* file;
    FitRequest request;
    PixelSize decoded;  // the whole upright picture at the scale it was decoded at
    PixelSize out;
  };
  const Case cases[] = {
      // JPEG: the smallest DCT scale M/8 at which the picture covers what the box needs.
      {"landscape.jpg", {300, 300}, {500, 375}, {300, 225}},           // 1/8
      {"landscape.jpg", {728, 764, cover}, {1500, 1125}, {728, 764}},  // 2/8 has 750 rows
      {"landscape.jpg", {1100, 1100}, {1500, 1125}, {1100, 825}},      // 3/8
      {"portrait.jpg", {728, 764, cover}, {750, 1000}, {728, 764}},    // 2/8
      {"orientation-1.jpg", {300, 300}, {128, 64}, {300, 150}},        // enlarged: 16/8
      // Sides turned upright by the EXIF orientation are measured upright.
      {"orientation-6.jpg", {100, 400}, {104, 52}, {100, 50}},  // 13/8
      // PNG and HEIF reduce by whole factors, WebP to the size itself.
      {"rgb.png", {200, 100, cover}, {214, 160}, {200, 100}},
      {"lossy.webp", {200, 100, cover}, {200, 150}, {200, 100}},
      {"thumbnail.heic", {200, 100, cover}, {320, 240}, {200, 100}},    // the thumbnail
      {"thumbnail.heic", {728, 764, cover}, {1600, 1200}, {728, 764}},  // too small for this
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.file) + " in " + std::to_string(c.request.boxWidth) +
                             " x " + std::to_string(c.request.boxHeight);
    auto image = decodeFile(c.file, c.request);
    ASSERT_TRUE(image) << name;
    // A JPEG decoded for a cover leaves out the blocks the box does not show.
    const PictureRegion shown =
        image->region.whole() ? PictureRegion{0, 0, double(image->width), double(image->height)}
                              : image->region;
    const PixelSize decoded{
        static_cast<int>(std::lround(image->bitmap.width() * image->width / shown.width)),
        static_cast<int>(std::lround(image->bitmap.height() * image->height / shown.height))};
    EXPECT_EQ(decoded, c.decoded) << name;
    const bool jpegCover = c.request.mode == cover && std::string(c.file).ends_with(".jpg");
    EXPECT_EQ(image->bitmap.width() < decoded.width || image->bitmap.height() < decoded.height,
              jpegCover)
        << name;
    const Bitmap out = fitted(*image, c.request);
    EXPECT_EQ((PixelSize{out.width(), out.height()}), c.out) << name;
    expectQuadrants(out, name);
  }
}

TEST(DecodeImage, PicturesAFewPixelsAcrossKeepTheirColours) {
  for (const char* file : {"tiny-2x2.jpg", "tiny-6x3.jpg"}) {
    auto image = decodeFile(file);
    ASSERT_TRUE(image) << file;
    const Bitmap out = fitted(*image, kBox);
    ASSERT_TRUE(out.valid()) << file;
    const int w = out.width(), h = out.height();
    const uint32_t left = pixelAt(out, w / 8, h / 2), right = pixelAt(out, w - 1 - w / 8, h / 2);
    EXPECT_TRUE(near(left, 255, 0, 0, 24)) << file << std::hex << " left " << left;
    EXPECT_TRUE(near(right, 0, 0, 255, 24)) << file << std::hex << " right " << right;
  }
}

TEST(DecodeImage, FullSizeWhenNoBoxIsGiven) {
  auto image = decodeFile("landscape.jpg", FitRequest{});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->bitmap.width(), 4000);
  EXPECT_EQ(image->bitmap.height(), 3000);
}

TEST(DecodeImage, SmallPicturesAreDecodedWholeAndScaledUpByTheFit) {
  for (auto [file, fitted] :
       {std::pair{"small.png", PixelSize{300, 150}}, std::pair{"icon.png", PixelSize{300, 300}}}) {
    auto image = decodeFile(file);
    ASSERT_TRUE(image) << file;
    EXPECT_EQ(image->bitmap.width(), image->width) << file;
    const Bitmap out = resized(*image, 300, 300);
    EXPECT_EQ((PixelSize{out.width(), out.height()}), fitted) << file;
    expectQuadrants(out, file);
  }
}

TEST(DecodeImage, AllEightExifOrientationsComeOutUpright) {
  for (int orientation = 1; orientation <= 8; ++orientation) {
    for (const char* format : {".jpg", ".png", ".webp"}) {
      const std::string file = "orientation-" + std::to_string(orientation) + format;
      auto image = decodeFile(file);
      ASSERT_TRUE(image) << file;
      EXPECT_EQ(image->width, 64) << file;
      EXPECT_EQ(image->height, 32) << file;
      const Bitmap fitted = resized(*image, 300, 300);
      EXPECT_EQ(fitted.width(), 300) << file;
      EXPECT_EQ(fitted.height(), 150) << file;
      expectQuadrants(fitted, file);
    }
  }
}

TEST(DecodeImage, ACoverShowsTheMiddleOfTheUprightPictureInEveryOrientation) {
  // A 20 × 40 box cut from the 64 × 32 picture covering it at 80 × 40: the middle quarter,
  // across the line between the quadrants.
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const std::string file = "orientation-" + std::to_string(orientation) + ".jpg";
    auto image = decodeFile(file, {20, 40, FitMode::cover});
    ASSERT_TRUE(image) << file;
    const Bitmap out = fitted(*image, {20, 40, FitMode::cover});
    ASSERT_EQ((PixelSize{out.width(), out.height()}), (PixelSize{20, 40})) << file;
    expectQuadrants(out, file);
  }
}

std::vector<uint8_t> withJpegSize(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height) {
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // SOF0: length, precision, height, width
      jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(height);
      jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(width);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no SOF0 marker";
  return jpeg;
}

TEST(DecodeImage, BytesThatAreNoWholePictureGiveNothing) {
  const std::string html = "<html><body>Not found</body></html>";
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
  };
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
}  // namespace hw::decoding
