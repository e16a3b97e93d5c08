#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <vector>

#include "env/posix_files.h"
#include "support/temp_dir.h"
#include "widget/heartwell_widget_entry_view.h"
#include "widget/resource_bundle.h"
#include "widget/view/renderer.h"
#include "widget/view/string_table.h"
#include "widget/widget_renderer.h"
#include "widget/widget_resources.h"
#include "widget_test_support.h"

namespace hw::widget {
namespace {

using test::Pixel;
using test::pixelAt;

class RenderTest : public ::testing::Test {
 protected:
  Bitmap draw(const HeartwellEntry& entry, WidgetFamily family, double scale = 2,
              HostCapabilities host = {}) {
    return renderer.render(HeartwellWidgetEntryView(entry, host).body(), family, scale, host);
  }

  // Pixels in a rectangle given in points whose colour passes `test`.
  static int count(const Bitmap& bitmap, double scale, view::Rect points,
                   const std::function<bool(Pixel)>& test) {
    int found = 0;
    for (int y = static_cast<int>(points.y * scale); y < static_cast<int>(points.maxY() * scale);
         ++y)
      for (int x = static_cast<int>(points.x * scale); x < static_cast<int>(points.maxX() * scale);
           ++x)
        if (test(pixelAt(bitmap, x, y))) ++found;
    return found;
  }

  static bool nearWhite(Pixel p) { return p.r > 200 && p.g > 200 && p.b > 200; }

  view::KeyStringTable strings;
  test::UtcEnglishCalendar calendar;
  WidgetRenderer renderer{strings, calendar};
  const HeartwellEntry redPhoto{test::march7(), "abc", test::solidBitmap(300, 200, 1, 0, 0),
                                std::nullopt};
  const HeartwellEntry noPhotos{test::march7(), std::nullopt, std::nullopt,
                                TodayAuthError::emptyResponse};
};

TEST_F(RenderTest, SizeFollowsFamilyAndScale) {
  struct Case {
    WidgetFamily family;
    double scale;
    int width, height;
  };
  for (const Case& c : std::vector<Case>{{WidgetFamily::systemSmall, 2, 340, 340},
                                         {WidgetFamily::systemMedium, 2, 728, 340},
                                         {WidgetFamily::systemLarge, 2, 728, 764},
                                         {WidgetFamily::systemSmall, 1, 170, 170},
                                         {WidgetFamily::systemLarge, 3, 1092, 1146}}) {
    const Bitmap bitmap = draw(noPhotos, c.family, c.scale);
    ASSERT_TRUE(bitmap.valid());
    EXPECT_EQ(bitmap.width(), c.width);
    EXPECT_EQ(bitmap.height(), c.height);
  }
}

TEST_F(RenderTest, PhotoStateShowsThePhotoUnderTheShading) {
  for (WidgetFamily family :
       {WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge}) {
    SCOPED_TRACE(std::string(shortName(family)));
    const Bitmap bitmap = draw(redPhoto, family);
    // The middle: the red photo, darkened a little.
    const Pixel middle = pixelAt(bitmap, bitmap.width() - 4, bitmap.height() / 2);
    EXPECT_EQ(middle.a, 255);
    EXPECT_GT(middle.r, 150);
    EXPECT_LT(middle.g, 30);
    EXPECT_LT(middle.b, 30);
    // The top row is the background colour where the shading starts; the bottom is dark.
    const view::Color& top = resources::widgetBackground();
    const Pixel first = pixelAt(bitmap, bitmap.width() - 4, 0);
    EXPECT_NEAR(first.r, top.red * 255, 6);
    EXPECT_NEAR(first.g, top.green * 255, 6);
    EXPECT_NEAR(first.b, top.blue * 255, 6);
    const Pixel last = pixelAt(bitmap, bitmap.width() - 4, bitmap.height() - 1);
    EXPECT_LT(last.r, 90);
  }
}

TEST_F(RenderTest, TextsAppearOnlyInTheBottomLeadingCorner) {
  const double scale = 2;
  const Bitmap bitmap = draw(redPhoto, WidgetFamily::systemMedium, scale);
  // Title and date: white strokes in the corner the spacers pushed them into.
  EXPECT_GT(count(bitmap, scale, {16, 170 - 60, 150, 44}, nearWhite), 100);
  // Nothing white anywhere else: the top half, the right half, the margins.
  EXPECT_EQ(count(bitmap, scale, {0, 0, 364, 85}, nearWhite), 0);
  EXPECT_EQ(count(bitmap, scale, {200, 0, 164, 170}, nearWhite), 0);
  EXPECT_EQ(count(bitmap, scale, {0, 0, 15, 170}, nearWhite), 0);
  EXPECT_EQ(count(bitmap, scale, {0, 155, 364, 15}, nearWhite), 0);
}

TEST_F(RenderTest, NoPhotoStateShowsTheGradientDarkeningDownwards) {
  const Bitmap bitmap = draw(noPhotos, WidgetFamily::systemLarge);
  const view::Color& top = resources::widgetBackground();
  const Pixel first = pixelAt(bitmap, 2, 0);
  EXPECT_EQ(first.a, 255);
  EXPECT_NEAR(first.r, top.red * 255, 6);
  EXPECT_NEAR(first.g, top.green * 255, 6);
  EXPECT_NEAR(first.b, top.blue * 255, 6);
  // Down the left edge (clear of the figure and the texts) it only ever gets darker.
  int previous = 3 * 256;
  for (int y = 0; y < bitmap.height(); y += 8) {
    const Pixel p = pixelAt(bitmap, 2, y);
    const int luminance = p.r + p.g + p.b;
    EXPECT_LE(luminance, previous + 3) << "at y " << y;
    previous = luminance;
  }
  EXPECT_LT(previous, 120);
  // The message and the figure are drawn in white.
  EXPECT_GT(count(bitmap, 2, {16, 382 - 60, 200, 44}, nearWhite), 100);
  EXPECT_GT(count(bitmap, 2, {182 - 40, 191 - 40, 80, 80}, [](Pixel p) { return p.r > 200; }), 100);
}

// Redacted, the placeholder keeps its layout and colours but shows no word: each text is a
// rounded bar of exactly its laid-out place, in one flat tint, and nothing outside the texts
// changes.
TEST_F(RenderTest, RedactedTextsAreBarsOfTheirLaidOutSize) {
  const double scale = 2;
  const view::View body = HeartwellWidgetEntryView(noPhotos).body();
  const view::WidgetLayout layout = renderer.layout(body, WidgetFamily::systemMedium);
  const Bitmap words = renderer.render(body, WidgetFamily::systemMedium, scale);
  const Bitmap bars = renderer.render(body, WidgetFamily::systemMedium, scale, {}, {true});
  std::vector<view::Rect> texts;
  for (const auto& item : layout.items)
    if (item.node->kind == view::ViewKind::text) texts.push_back(item.frame);
  ASSERT_EQ(texts.size(), 2u) << "the title and the message";
  auto inText = [&](int x, int y) {
    for (const view::Rect& r : texts)
      if (x >= r.x * scale - 1 && x <= r.maxX() * scale + 1 && y >= r.y * scale - 1 &&
          y <= r.maxY() * scale + 1)
        return true;
    return false;
  };
  int changedOutside = 0;
  for (int y = 0; y < bars.height(); ++y)
    for (int x = 0; x < bars.width(); ++x) {
      const Pixel a = pixelAt(words, x, y);
      const Pixel b = pixelAt(bars, x, y);
      if (!inText(x, y) && (a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a)) ++changedOutside;
    }
  EXPECT_EQ(changedOutside, 0);
  for (const view::Rect& r : texts) {
    SCOPED_TRACE("text at y " + std::to_string(r.y));
    // No white glyph strokes where the words were.
    EXPECT_EQ(count(bars, scale, r, nearWhite), 0);
    // The bar's middle row, clear of its rounded ends, is one colour from end to end, and
    // lighter than the background beside the bar.
    const int y = static_cast<int>((r.y + r.height / 2) * scale);
    const int from = static_cast<int>((r.x + r.height / 2) * scale) + 1;
    const int to = static_cast<int>((r.maxX() - r.height / 2) * scale) - 1;
    ASSERT_LT(from, to);
    const Pixel first = pixelAt(bars, from, y);
    int glyphs = 0;  // pixels of the words' row unlike its first: strokes and gaps
    for (int x = from; x <= to; ++x) {
      const Pixel p = pixelAt(bars, x, y);
      ASSERT_TRUE(p.r == first.r && p.g == first.g && p.b == first.b) << "at x " << x;
      const Pixel w = pixelAt(words, x, y);
      const Pixel w0 = pixelAt(words, from, y);
      if (w.r != w0.r || w.g != w0.g || w.b != w0.b) ++glyphs;
    }
    EXPECT_GT(glyphs, 5) << "the words were drawn there";
    const Pixel beside = pixelAt(bars, static_cast<int>(r.maxX() * scale) + 4, y);
    EXPECT_GT(first.r + first.g + first.b, beside.r + beside.g + beside.b + 30);
  }
}

TEST_F(RenderTest, MissingPhotoFallsBackToTheSunshinePicture) {
  const HeartwellEntry noImage{test::march7(), "abc", std::nullopt, std::nullopt};
  const Bitmap withFallback = draw(noImage, WidgetFamily::systemSmall);
  const Bitmap onOlderHost = draw(redPhoto, WidgetFamily::systemSmall, 2, {false});
  // The sun in the middle of the picture is pale yellow, not the red photo.
  for (const Bitmap* bitmap : {&withFallback, &onOlderHost}) {
    const Pixel sun = pixelAt(*bitmap, bitmap->width() / 2, bitmap->height() / 2);
    EXPECT_GT(sun.g, 120);
    EXPECT_GT(sun.r, 150);
  }
}

// A host without container backgrounds has no content margins either: the plain background
// of every state reaches the widget's edges, so no corner is left transparent.
TEST_F(RenderTest, PlainBackgroundsFillTheWholeWidget) {
  const HeartwellEntry access{test::march7(), std::nullopt, std::nullopt,
                              TodayAuthError::cannotAuthenticate};
  for (const HeartwellEntry* entry : {&redPhoto, &noPhotos, &access}) {
    for (WidgetFamily family :
         {WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge}) {
      SCOPED_TRACE(std::string(shortName(family)) + (entry->error ? " message" : " photo"));
      const Bitmap bitmap = draw(*entry, family, 2, {false});
      const int right = bitmap.width() - 3;
      const int bottom = bitmap.height() - 3;
      for (const auto& [x, y] : {std::pair{2, 2}, {right, 2}, {2, bottom}, {right, bottom}}) {
        EXPECT_EQ(pixelAt(bitmap, x, y).a, 255) << "pixel (" << x << ", " << y << ")";
      }
    }
  }
}

// Drawing again with a renderer that has drawn other families, states and scales gives the
// pixels a renderer drawing for the first time gives: nothing kept from earlier draws leaks.
TEST_F(RenderTest, DrawingAgainGivesWhatAFreshRendererDraws) {
  struct Case {
    const HeartwellEntry* entry;
    WidgetFamily family;
    double scale;
  };
  const HeartwellEntry access{test::march7(), std::nullopt, std::nullopt,
                              TodayAuthError::cannotAuthenticate};
  const std::vector<Case> cases = {
      {&redPhoto, WidgetFamily::systemSmall, 1}, {&noPhotos, WidgetFamily::systemLarge, 2},
      {&access, WidgetFamily::systemMedium, 2},  {&redPhoto, WidgetFamily::systemLarge, 2},
      {&noPhotos, WidgetFamily::systemSmall, 3}, {&access, WidgetFamily::systemMedium, 1}};
  auto bytes = [](const Bitmap& bitmap) {
    cairo_surface_flush(bitmap.surface());
    const auto* data = cairo_image_surface_get_data(bitmap.surface());
    return std::vector<unsigned char>(
        data, data + cairo_image_surface_get_stride(bitmap.surface()) * bitmap.height());
  };
  for (const Case& c : cases) draw(*c.entry, c.family, c.scale);  // warm every kept thing
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(shortName(c.family)) + " at " + std::to_string(c.scale));
    WidgetRenderer fresh{strings, calendar};
    const Bitmap expected =
        fresh.render(HeartwellWidgetEntryView(*c.entry).body(), c.family, c.scale);
    EXPECT_EQ(bytes(draw(*c.entry, c.family, c.scale)), bytes(expected));
  }
}

// Measurements are kept between layouts; each must still be the one made for its own text,
// font and width, whatever was measured or drawn before it.
TEST(TextEngine, KeptMeasurementsMatchFreshOnes) {
  struct Ask {
    std::string text;
    view::Font font;
    std::optional<double> width;
  };
  const std::string longText = "a rather long line of words to wrap";
  const std::vector<Ask> asks = {
      {"HEARTWELL", view::Font::caption2(), std::nullopt},
      {"HEARTWELL", view::Font::headline(), std::nullopt},
      {"HEARTWELL", view::Font{view::TextStyle::caption2, view::FontWeight::bold}, std::nullopt},
      {longText, view::Font::body(), std::nullopt},
      {longText, view::Font::body(), 120},
      {longText, view::Font::body(), 60},
      {longText, view::Font::body(), 0},
      {longText, view::Font::body(), std::numeric_limits<double>::infinity()},
      {"HEARTWELL ", view::Font::caption2(), std::nullopt},
  };
  view::TextEngine kept;
  auto drawSomething = [&kept](double scale) {
    const Bitmap canvas = test::solidBitmap(100, 100, 0, 0, 0);
    cairo_t* cr = cairo_create(canvas.surface());
    cairo_scale(cr, scale, scale);
    kept.draw(cr, "March 7, 2021", view::Font::headline(), view::Color::white(), {0, 0, 50, 40});
    cairo_destroy(cr);
  };
  for (int round = 0; round < 2; ++round) {
    drawSomething(round + 2);
    for (const Ask& ask : asks) {
      SCOPED_TRACE(ask.text + " " + ask.font.description() + " " +
                   (ask.width ? std::to_string(*ask.width) : "none"));
      view::TextEngine fresh;
      const view::Size expected = fresh.measure(ask.text, ask.font, ask.width);
      const view::Size got = kept.measure(ask.text, ask.font, ask.width);
      EXPECT_EQ(got.width, expected.width);
      EXPECT_EQ(got.height, expected.height);
    }
  }
  // Past the most it keeps, it starts afresh and still answers rightly.
  for (int i = 0; i < 600; ++i) kept.measure(std::to_string(i), view::Font::body(), std::nullopt);
  view::TextEngine fresh;
  EXPECT_EQ(kept.measure(longText, view::Font::body(), 60).height,
            fresh.measure(longText, view::Font::body(), 60).height);
}

TEST(TextEngine, SetsTextsInTheBundledFamily) {
  view::TextEngine engine;
  for (view::Font font : {view::Font::caption2(), view::Font::headline(),
                          view::Font{view::TextStyle::body, view::FontWeight::bold}})
    EXPECT_EQ(engine.resolvedFamily(font), view::kFontFamily);
}

TEST(WidgetResources, ResolveFromTheBundle) {
  EXPECT_EQ(resources::widgetBackground().label, "WidgetBackground");
  EXPECT_EQ(resources::widgetBackground().alpha, 1);
  EXPECT_EQ(resources::widgetBackgroundBottom().label, "WidgetBackgroundBottom");
  EXPECT_NE(resources::widgetBackground(), resources::widgetBackgroundBottom());
  EXPECT_TRUE(resources::sunshine().bitmap.valid());
  EXPECT_EQ(resources::sunshine().bitmap.width() / resources::sunshine().scale, 400);
  EXPECT_TRUE(resources::buddha().bitmap.valid());
  EXPECT_EQ(resources::buddha().bitmap.width() / resources::buddha().scale, 88);
  // Resolved once: the same object every time.
  EXPECT_EQ(&resources::sunshine(), &resources::sunshine());
}

TEST(ResourceBundleTest, MissingOrMalformedAssetsAreAbsent) {
  test::TempDir dir;
  env::PosixFiles files;
  ResourceBundle empty(dir.path(), files);
  EXPECT_FALSE(empty.color("WidgetBackground"));
  EXPECT_FALSE(empty.image("Sunshine"));
  {
    std::ofstream out(dir.path() / "assets.json");
    out << R"({"colors": {"A": "#12345", "B": "#GG0000", "C": 7, "D": "#10203080"},
               "images": {"Gone": {"file": "nope.png"}, "Bad": {"file": "assets.json"},
                          "Zero": {"file": "x.png", "scale": 0}}})";
  }
  ResourceBundle bundle(dir.path(), files);
  EXPECT_FALSE(bundle.color("A"));
  EXPECT_FALSE(bundle.color("B"));
  EXPECT_FALSE(bundle.color("C"));
  ASSERT_TRUE(bundle.color("D"));
  EXPECT_NEAR(bundle.color("D")->alpha, 128 / 255.0, 1e-9);
  EXPECT_FALSE(bundle.image("Gone"));
  EXPECT_FALSE(bundle.image("Bad"));
  EXPECT_FALSE(bundle.image("Zero"));
  {
    std::ofstream out(dir.path() / "assets.json");
    out << "{ not json";
  }
  EXPECT_FALSE(ResourceBundle(dir.path(), files).color("D"));
}

}  // namespace
}  // namespace hw::widget
