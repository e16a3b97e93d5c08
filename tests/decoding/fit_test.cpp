/*
 * Checks the arithmetic that sizes a picture for a box, then the drawing built on it. The size
 * cases pass plain numbers to fittedSize, coveringSize and scaledSize; the drawing cases paint
 * cairo surfaces, wrap them in a Bitmap or DecodedImage, and read pixels back from what resized
 * and fitted return. A DecodedImage carries the picture's size apart from its bitmap's, so a
 * painted surface can stand for a picture decoded at a reduced scale.
 */
#include <gtest/gtest.h>

#include "decoding/fit.h"
#include "photos.h"

namespace hw::decoding {
namespace {

TEST(FittedSize, KeepsTheAspectRatioInsideTheBoxAndRoundsToWholePixels) {
  struct Case {
    int width, height;
    PixelSize expected;
  };
  // The smaller box-to-picture ratio sets the scale: 1000 x 333 takes 0.3, and its 99.9 rows round
  // to 100. A side that would round to nothing stays at 1 (100000 x 10 leaves 0.03 rows), while a
  // zero or negative side gives 0 x 0.
  const Case cases[] = {
      {4000, 3000, {300, 225}}, {3000, 4000, {225, 300}}, {100, 50, {300, 150}},
      {50, 50, {300, 300}},     {300, 300, {300, 300}},   {1000, 2000, {150, 300}},
      {1000, 333, {300, 100}},  {333, 1000, {100, 300}},  {100000, 10, {300, 1}},
      {1, 100000, {1, 300}},    {0, 10, {0, 0}},          {10, -1, {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fittedSize(c.width, c.height, 300, 300), c.expected) << c.width << " x " << c.height;
  }
  EXPECT_EQ(fittedSize(10, 10, 0, 300), (PixelSize{0, 0}));
}

TEST(CoveringSize, ReachesAcrossTheBoxWithTheAspectRatio) {
  struct Case {
    int width, height, boxWidth, boxHeight;
    PixelSize expected;
  };
  // Here the larger ratio wins: 4000 x 3000 in 728 x 764 scales by 764 / 3000, not 728 / 4000, so
  // the width is 1018.7, taken up to 1019.
  const Case cases[] = {
      {4000, 3000, 728, 764, {1019, 764}},  // the large widget at scale 2
      {3000, 4000, 728, 764, {728, 971}},  {4000, 3000, 300, 300, {400, 300}},
      {100, 50, 300, 300, {600, 300}},     {300, 300, 300, 300, {300, 300}},
      {1000, 333, 300, 100, {301, 100}},  // rounded up: 300.3 would leave a gap
      {0, 10, 300, 300, {0, 0}},           {10, 10, 300, 0, {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(coveringSize(c.width, c.height, c.boxWidth, c.boxHeight), c.expected)
        << c.width << " x " << c.height << " in " << c.boxWidth << " x " << c.boxHeight;
  }
  // The mode picks the rule: the same box gives 1019 x 764 as a cover but 728 x 546 by default,
  // and a request without a box keeps the picture's own size.
  EXPECT_EQ(scaledSize(4000, 3000, {728, 764, FitMode::cover}), (PixelSize{1019, 764}));
  EXPECT_EQ(scaledSize(4000, 3000, {728, 764}), (PixelSize{728, 546}));
  EXPECT_EQ(scaledSize(4000, 3000, {}), (PixelSize{4000, 3000}));
}

Bitmap solid(int width, int height, double r, double g, double b) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_paint(cr);
  // Only the drawing context ends here; the surface lives on in the returned Bitmap.
  cairo_destroy(cr);
  return Bitmap(s);
}

// Three vertical bands, red | green | blue, of equal width.
Bitmap bands(int width, int height) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(s);
  // Callers use widths divisible by 3, so the band edges fall between pixels and no column mixes
  // two colours.
  const double third = width / 3.0;
  const double colours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int i = 0; i < 3; ++i) {
    cairo_set_source_rgb(cr, colours[i][0], colours[i][1], colours[i][2]);
    cairo_rectangle(cr, i * third, 0, third, height);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  return Bitmap(s);
}

TEST(Resized, DrawsTheWholePictureIntoTheFittedSizeAndLeavesTheReceiverAlone) {
  const Bitmap source = solid(100, 50, 0, 0, 1);
  const Bitmap out = resized(source, 300, 300);
  ASSERT_TRUE(out.valid());
  EXPECT_EQ(out.width(), 300);
  EXPECT_EQ(out.height(), 150);
  EXPECT_EQ(source.width(), 100);
  EXPECT_EQ(source.height(), 50);
  // Opaque and blue up to every edge: no padding, no fringe.
  for (auto [x, y] : {std::pair{0, 0}, {299, 149}, {150, 75}, {0, 149}, {299, 0}})
    EXPECT_EQ(test::pixelAt(out, x, y), 0xFF0000FFu) << x << "," << y;
}

TEST(Resized, UsesThePictureSizeRatherThanTheDecodedBitmapSize) {
  // A 1000 × 333 picture decoded at a reduced 126 × 42: fitting follows the picture.
  const DecodedImage image{solid(126, 42, 1, 0, 0), 1000, 333};
  const Bitmap out = resized(image, 300, 300);
  EXPECT_EQ(out.width(), 300);
  EXPECT_EQ(out.height(), 100);
}

TEST(Resized, ShrinkingAveragesTheAreaUnderEachPixel) {
  // Alternating black and white columns come out as an even grey, not as stripes.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 600, 90);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  for (int x = 0; x < 600; x += 2) cairo_rectangle(cr, x, 0, 1, 90);
  cairo_fill(cr);
  cairo_destroy(cr);
  // Halving puts one white and one black column under each output pixel: 255 / 2 is 127.5, hence
  // 128 with a tolerance of 1.
  const Bitmap out = resized(Bitmap(s), 300, 300);
  ASSERT_EQ(out.width(), 300);
  ASSERT_EQ(out.height(), 45);
  // The outermost columns are sampled too, where averaging could pull in something from beyond the
  // picture.
  for (int x : {0, 1, 2, 150, 298, 299}) {
    EXPECT_TRUE(test::near(test::pixelAt(out, x, 20), 128, 128, 128, 1))
        << x << std::hex << " " << test::pixelAt(out, x, 20);
  }
}

TEST(Fitted, CoverFillsTheBoxWithTheMiddleOfThePicture) {
  // 900 × 300 bands into a 300 × 300 cover: the picture at 900 × 300, its middle third shown.
  const DecodedImage image{bands(900, 300), 900, 300};
  // The scale is 1, so the box shows columns 300 to 599, exactly the green band, and even its
  // corners can be compared exactly.
  const Bitmap out = fitted(image, {300, 300, FitMode::cover});
  ASSERT_EQ(out.width(), 300);
  ASSERT_EQ(out.height(), 300);
  for (auto [x, y] : {std::pair{0, 0}, {299, 299}, {150, 150}})
    EXPECT_EQ(test::pixelAt(out, x, y), 0xFF00FF00u) << x << "," << y;

  // The same from a bitmap decoded at a third of the picture's size, and enlarged from it.
  const DecodedImage reduced{bands(300, 100), 900, 300};
  // The 100 box needs the picture at 300 x 100, the bitmap's own size; the 600 box needs 1800 x
  // 600, six times the bitmap.
  for (auto [box, probe] : {std::pair{PixelSize{100, 100}, 50}, {PixelSize{600, 600}, 300}}) {
    const Bitmap o = fitted(reduced, {box.width, box.height, FitMode::cover});
    ASSERT_EQ((PixelSize{o.width(), o.height()}), box);
    EXPECT_TRUE(test::near(test::pixelAt(o, probe, probe), 0, 255, 0, 2)) << box.width;
    // A tenth of the way in, not at the edge, because enlarging may blend red into the green
    // beside the band's border.
    EXPECT_TRUE(test::near(test::pixelAt(o, box.width / 10, probe), 0, 255, 0, 2)) << box.width;
  }

  // A box taller than wide shows the picture's full height.
  const Bitmap tall = fitted(DecodedImage{bands(300, 300), 300, 300}, {100, 200, FitMode::cover});
  ASSERT_EQ((PixelSize{tall.width(), tall.height()}), (PixelSize{100, 200}));
  // The picture covers the box at 200 x 200 and loses 50 columns on either side, so column 50 is
  // its centre, in the green; rows 0 and 199 show that no height is cut.
  EXPECT_TRUE(test::near(test::pixelAt(tall, 50, 0), 0, 255, 0, 2));
  EXPECT_TRUE(test::near(test::pixelAt(tall, 50, 199), 0, 255, 0, 2));

  // In fit mode it is the fitted size, as resized gives it.
  const Bitmap inside = fitted(image, {300, 300});
  EXPECT_EQ((PixelSize{inside.width(), inside.height()}), (PixelSize{300, 100}));
}

TEST(Resized, InvalidInputGivesAnInvalidBitmap) {
  EXPECT_FALSE(resized(Bitmap(), 300, 300).valid());
  EXPECT_FALSE(resized(solid(10, 10, 0, 0, 0), 0, 300).valid());
  EXPECT_FALSE(fitted(DecodedImage{}, {300, 300, FitMode::cover}).valid());
  // A box given as 0 x 0 yields nothing to draw, unlike the default request, for which scaledSize
  // returns the full size.
  EXPECT_FALSE(fitted(DecodedImage{solid(10, 10, 0, 0, 0), 10, 10}, {0, 0}).valid());
}

}  // namespace
}  // namespace hw::decoding
