/*
 * Pins down how a picture is scaled into a box, first as plain size arithmetic and then as
 * drawing. The bitmaps come from solid(), a one-colour fill, so a result can be compared pixel by
 * pixel with a single value. Input without a usable size ends in a 0 × 0 size or an invalid
 * Bitmap.
 */
#include <gtest/gtest.h>

#include "decoding/fit.h"
#include "photos.h"

namespace hw {
namespace {

TEST(FittedSize, KeepsTheAspectRatioInsideTheBoxAndRoundsToWholePixels) {
  // The side that meets the box first sets the scale: 1000 × 333 gives 333 · 300 / 1000 = 99.9,
  // rounded to 100. 100000 × 10 would give 0.03, which is held at 1 so that no side vanishes.
  struct Case {
    int width, height;
    PixelSize expected;
  };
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

// The drawing context is destroyed here; the surface goes on to the returned Bitmap.
Bitmap solid(int width, int height, double r, double g, double b) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_paint(cr);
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

TEST(Resized, InvalidInputGivesAnInvalidBitmap) {
  EXPECT_FALSE(resized(Bitmap(), 300, 300).valid());
  EXPECT_FALSE(resized(solid(10, 10, 0, 0, 0), 0, 300).valid());
}

}  // namespace
}  // namespace hw
