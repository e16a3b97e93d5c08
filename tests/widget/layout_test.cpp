/*
 * Checks where the layout puts things, first with small hand-built trees and then with the
 * widget's real view in three families. Many expected positions are computed from sizes that a
 * text engine measures during the test, or from the widget size and the margin and spacing
 * constants, so that they do not depend on the fonts of the machine. The stack tests go through
 * layoutOf without a margin; the widget tests go through WidgetRenderer, which adds content
 * margins and turns keys and dates into text.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "widget/heartwell_widget_entry_view.h"
#include "widget/view/layout.h"
#include "widget/view/string_table.h"
#include "widget/widget_renderer.h"
#include "widget_test_support.h"

namespace hw::widget {

// Test names show the family, not its bytes.
void PrintTo(WidgetFamily family, std::ostream* out) { *out << shortName(family); }

namespace {

using namespace view;

// Positions are sums and halves of measured doubles, so they are compared with a tolerance far
// below a visible distance.
constexpr double kEps = 1e-6;

// Shows each text's key as its text, so these trees need neither a string table nor a calendar.
// With the default margin of 0 the root is offered the whole size.
WidgetLayout layoutOf(const View& root, Size size, TextEngine& engine, double margin = 0) {
  return layoutWidget(root, size, margin, engine, [](const TextContent& text) { return text.key; });
}

class StackLayout : public ::testing::Test {
 protected:
  // The same engine measures the expected sizes and performs the layout, so both sides use the
  // same fonts.
  TextEngine engine;
};

TEST_F(StackLayout, SpacersTakeWhatTheOthersLeave) {
  // Without a width limit this is the natural size of the word on one line.
  const Size word = engine.measure("Hi", Font::body(), std::nullopt);
  struct Case {
    const char* name;
    View root;
    double expectedX;
  };
  // The row is 200 wide. One spacer takes all the width that the word leaves, and two share it
  // equally. The gaps between children come out of the spacers' share, so they do not show in the
  // expected positions.
  const std::vector<Case> cases = {
      {"text then spacer: leading", HStack(VerticalAlignment::center, {Text("Hi"), Spacer()}), 0},
      {"spacer then text: trailing", HStack(VerticalAlignment::center, {Spacer(), Text("Hi")}),
       200 - word.width},
      {"text between spacers: centred",
       HStack(VerticalAlignment::center, {Spacer(), Text("Hi"), Spacer()}), (200 - word.width) / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WidgetLayout layout = layoutOf(c.root, {200, 100}, engine);
    const LayoutItem* text = layout.findText("Hi");
    ASSERT_NE(text, nullptr);
    EXPECT_NEAR(text->frame.x, c.expectedX, kEps);
    EXPECT_NEAR(text->frame.y, (100 - word.height) / 2, kEps);  // centred across the axis
    EXPECT_NEAR(text->frame.width, word.width, kEps);
  }
}

TEST_F(StackLayout, VerticalStackSpacesChildrenAndPushesThemDown) {
  const Size a = engine.measure("A", Font::caption2(), std::nullopt);
  const Size b = engine.measure("B", Font::headline(), std::nullopt);
  const View root =
      VStack(HorizontalAlignment::leading,
             {Spacer(), Text("A").font(Font::caption2()), Text("B").font(Font::headline())});
  const WidgetLayout layout = layoutOf(root, {150, 300}, engine);
  const LayoutItem* first = layout.findText("A");
  const LayoutItem* second = layout.findText("B");
  ASSERT_TRUE(first && second);
  // The spacer on top takes the spare height, so the last text ends exactly at the bottom edge of
  // the 300.
  EXPECT_NEAR(second->frame.maxY(), 300, kEps);
  EXPECT_NEAR(second->frame.height, b.height, kEps);
  EXPECT_NEAR(first->frame.maxY() + kDefaultSpacing, second->frame.y, kEps);
  EXPECT_NEAR(first->frame.height, a.height, kEps);
  // Leading alignment inside a stack as wide as its widest child, itself centred.
  const double stackWidth = std::max(a.width, b.width);
  EXPECT_NEAR(first->frame.x, (150 - stackWidth) / 2, kEps);
  EXPECT_NEAR(second->frame.x, (150 - stackWidth) / 2, kEps);
}

TEST_F(StackLayout, LongTextWrapsWithinTheOffer) {
  const View root =
      HStack(VerticalAlignment::center, {Text("a rather long line of words to wrap"), Spacer()});
  const WidgetLayout layout = layoutOf(root, {100, 200}, engine);
  const LayoutItem* text = layout.findText("a rather long line of words to wrap");
  ASSERT_NE(text, nullptr);
  // The spacer keeps its minimum length and the spacing between them stays.
  EXPECT_LE(text->frame.width, 100 - 2 * kDefaultSpacing + kEps);
  // More than twice the height of one line means that the text took at least three lines.
  EXPECT_GT(text->frame.height, engine.measure("a", Font::body(), std::nullopt).height * 2);
}

TEST_F(StackLayout, LineBreaksInsideAWordAreTold) {
  const Font bold = Font::body();
  // The widths below are derived from this measured word, so the breaks fall in the same places
  // with any font.
  const double wordWidth = engine.measure("Fotoeinträge", bold, std::nullopt).width;
  struct Case {
    const char* name;
    const char* text;
    double width;
    bool broken;
    int lines;
  };
  // One point more than the long word holds that word but not both, hence two lines; 0.7 of it
  // forces a break inside the word. The hyphen case is as wide as the wider half plus 1, so the
  // only break that fits is after the hyphen. A line count of 0 means it is not checked, because
  // it would depend on the fonts.
  const std::vector<Case> cases = {
      {"one line", "Keine Fotoeinträge", 1000, false, 1},
      {"between the words", "Keine Fotoeinträge", wordWidth + 1, false, 2},
      {"a word wider than the line", "Keine Fotoeinträge", wordWidth * 0.7, true, 0},
      {"after a hyphen", "heartwell-Erinnerungen",
       std::max(engine.measure("heartwell-", bold, {}).width,
                engine.measure("Erinnerungen", bold, {}).width) +
           1,
       false, 2},
      {"between Chinese characters", "没有带照片的记录", 50, false, 0},
      {"between Japanese characters", "写真付きの記録はありません", 50, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TextMetrics metrics = engine.metrics(c.text, bold, c.width);
    EXPECT_EQ(metrics.wordBroken, c.broken);
    if (c.lines) {
      EXPECT_EQ(metrics.lines, c.lines);
    }
  }
}

TEST_F(StackLayout, TextShrinksToKeepItsWordsWholeAndItsLineLimit) {
  const std::string word = "Fotoeinträge";
  const double full = engine.measure(word, Font::body(), std::nullopt).width;
  struct Case {
    const char* name;
    View text;
    double width;
    double expectedScale;  // at most; 1 when it must not shrink
  };
  // The expected scale is the width on offer divided by the width needed: 0.8 of the word's width
  // asks for 0.8. At half the width a minimum of 0.9 wins over the 0.5 that would fit. In the last
  // case both words must share one line that is only as wide as the longer one, so the scale is
  // the ratio of the two measured widths.
  const std::vector<Case> cases = {
      {"fits: its own size", Text(word).minimumScaleFactor(0.5), full + 1, 1},
      {"shrinks rather than break the word", Text(word).minimumScaleFactor(0.5), full * 0.8, 0.8},
      {"no smaller than its minimum", Text(word).minimumScaleFactor(0.9), full * 0.5, 0.9},
      {"without a minimum it never shrinks", Text(word), full * 0.5, 1},
      {"shrinks to keep its line limit", Text("Keine " + word).lineLimit(1).minimumScaleFactor(0.5),
       full + 1,
       engine.measure(word, Font::body(), std::nullopt).width /
           engine.measure("Keine " + word, Font::body(), std::nullopt).width},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WidgetLayout layout = layoutOf(c.text, {c.width, 200}, engine);
    ASSERT_EQ(layout.items.size(), 1u);
    const LayoutItem& item = layout.items[0];
    // Compared exactly, because a text that need not or may not shrink must keep its scale
    // untouched.
    if (c.expectedScale == 1) {
      EXPECT_EQ(item.font.scale, 1);
    } else {
      EXPECT_LE(item.font.scale, c.expectedScale + kEps);
      // The search for a scale may stop a little below the best one: for 0.8 anything from 0.75 to
      // 0.8 will do. The floor of 0.5 is the smallest minimum used in the table.
      EXPECT_GE(item.font.scale, std::max(c.expectedScale - 0.05, 0.5) - kEps);
    }
    // These two cases offer half the word's width and allow too little shrinking or none, so the
    // word cannot stay whole. Making one side a std::string compares the characters, not the
    // pointers.
    if (c.name != std::string("no smaller than its minimum") &&
        c.name != std::string("without a minimum it never shrinks")) {
      // The small extra width keeps rounding from wrapping a text that exactly fills its own
      // frame.
      EXPECT_FALSE(engine.metrics(item.text, item.font, item.frame.width + 0.01).wordBroken);
    }
  }
}

TEST_F(StackLayout, ResizableImagesKeepTheirAspectRatio) {
  const Bitmap photo = test::solidBitmap(300, 200, 1, 0, 0);
  struct Case {
    const char* name;
    ContentMode mode;
    Size widget;
    Rect expected;
  };
  // The photo's ratio is 1.5. Filling 170 x 170 takes the full height, so the width is 255, and
  // the surplus of 85 is split to give x = -42.5. Filling 364 x 170 takes the full width, so the
  // height is 242.67 and y = (170 - 242.67) / 2 = -36.33. Fitting into 170 x 170 gives a height of
  // 113.33 and leaves 28.33 above and below.
  const std::vector<Case> cases = {
      {"fill crops the sides of a wide photo in a square",
       ContentMode::fill,
       {170, 170},
       {-42.5, 0, 255, 170}},
      {"fill crops top and bottom in a wide widget",
       ContentMode::fill,
       {364, 170},
       {0, -36.333333333, 364, 242.666666667}},
      {"fit letterboxes", ContentMode::fit, {170, 170}, {0, 28.333333333, 170, 113.333333333}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The infinite frame takes all the room on offer, so the picture is centred in and clipped to
    // the whole widget.
    const View root = Image(photo).resizable().aspectRatio(c.mode).frame(kInfinity, kInfinity);
    const WidgetLayout layout = layoutOf(root, c.widget, engine);
    const LayoutItem* image = layout.findImage();
    ASSERT_NE(image, nullptr);
    EXPECT_NEAR(image->frame.x, c.expected.x, 1e-6);
    EXPECT_NEAR(image->frame.y, c.expected.y, 1e-6);
    EXPECT_NEAR(image->frame.width, c.expected.width, 1e-6);
    EXPECT_NEAR(image->frame.height, c.expected.height, 1e-6);
    ASSERT_TRUE(image->clip);
    // The clip is the widget in the fit case too, although nothing sticks out there.
    EXPECT_EQ(*image->clip, (Rect{0, 0, c.widget.width, c.widget.height}));
  }
}

TEST_F(StackLayout, FixedImageKeepsItsOwnSizeAtItsScale) {
  const View root = ZStack(Alignment::center(), {Image(test::solidBitmap(40, 20, 0, 0, 1), 2)});
  const WidgetLayout layout = layoutOf(root, {100, 100}, engine);
  ASSERT_NE(layout.findImage(), nullptr);
  // 40 x 20 pixels at scale 2 are 20 x 10 points, centred in 100 x 100 at x = (100 - 20) / 2 = 40
  // and y = (100 - 10) / 2 = 45.
  EXPECT_EQ(layout.findImage()->frame, (Rect{40, 45, 20, 10}));
}

// The widget itself, in each family.
class WidgetLayoutTest : public ::testing::TestWithParam<WidgetFamily> {
 protected:
  KeyStringTable strings;
  test::UtcEnglishCalendar calendar;
  // Built from the two members above, which must therefore stay declared before it.
  WidgetRenderer renderer{strings, calendar};
};

TEST_P(WidgetLayoutTest, PhotoStateTextsSitBottomLeadingAndThePhotoFillsTheWidget) {
  const WidgetFamily family = GetParam();
  const Size size = sizeOf(family);
  const HeartwellEntry entry{test::march7(), "abc", test::solidBitmap(300, 200, 1, 0, 0),
                             std::nullopt};
  const View body = HeartwellWidgetEntryView(entry).body();
  const WidgetLayout layout = renderer.layout(body, family);

  EXPECT_TRUE(layout.hasContainerBackground);
  ASSERT_TRUE(layout.url);
  EXPECT_EQ(layout.url->string(), "vela-heartwell:/entry/abc");

  const LayoutItem* title = layout.findText("HEARTWELL");
  const LayoutItem* date = layout.findText("March 7, 2021");
  ASSERT_TRUE(title && date);
  EXPECT_NEAR(title->frame.x, kContentMargin, kEps);
  EXPECT_NEAR(date->frame.x, kContentMargin, kEps);
  EXPECT_NEAR(date->frame.maxY(), size.height - kContentMargin, kEps);
  EXPECT_NEAR(title->frame.maxY() + kDefaultSpacing, date->frame.y, kEps);
  // The date keeps its own width and ends before the trailing margin, so it is not stretched
  // across the content.
  EXPECT_LT(date->frame.maxX(), size.width - kContentMargin);

  // The photo covers the whole widget, margins included, and is cropped by it.
  const LayoutItem* photo = layout.findImage();
  ASSERT_NE(photo, nullptr);
  // The width of 300 pixels tells the entry's own bitmap from the fallback asset.
  EXPECT_EQ(photo->node->image.bitmap.width(), 300);
  EXPECT_TRUE(photo->frame.contains(Rect{0, 0, size.width, size.height}));
  // The ratio of 300 x 200 survives, so covering the widget is done by cropping and not by
  // stretching.
  EXPECT_NEAR(photo->frame.width / photo->frame.height, 1.5, 1e-9);
  ASSERT_TRUE(photo->clip);
  EXPECT_EQ(*photo->clip, (Rect{0, 0, size.width, size.height}));

  // Back to front: photo, shading, then the texts.
  ASSERT_EQ(layout.items.size(), 4u);
  EXPECT_EQ(layout.items[0].node->kind, ViewKind::image);
  EXPECT_EQ(layout.items[1].node->kind, ViewKind::linearGradient);
  EXPECT_EQ(layout.items[1].frame, (Rect{0, 0, size.width, size.height}));
  EXPECT_EQ(layout.items[2].text, "HEARTWELL");
  EXPECT_EQ(layout.items[3].text, "March 7, 2021");
}

TEST_P(WidgetLayoutTest, MessageStateCentresTheFigureAboveTheTexts) {
  const WidgetFamily family = GetParam();
  const Size size = sizeOf(family);
  const HeartwellEntry entry{test::march7(), std::nullopt, std::nullopt,
                             TodayAuthError::cannotAuthenticate};
  const WidgetLayout layout = renderer.layout(HeartwellWidgetEntryView(entry).body(), family);
  EXPECT_FALSE(layout.url);

  // Two gradients, the figure and two texts; the count is asserted first because items are read by
  // index below.
  ASSERT_EQ(layout.items.size(), 5u);
  EXPECT_EQ(layout.items[0].node->kind, ViewKind::linearGradient);  // base
  EXPECT_EQ(layout.items[0].frame, (Rect{0, 0, size.width, size.height}));
  EXPECT_EQ(layout.items[1].node->kind, ViewKind::linearGradient);  // shading
  EXPECT_EQ(layout.items[1].frame, (Rect{0, 0, size.width, size.height}));

  const LayoutItem* figure = layout.findImage();
  ASSERT_NE(figure, nullptr);
  EXPECT_EQ(figure->node->image.assetName, "Buddha");
  const LayoutItem* title = layout.findText("HEARTWELL");
  const LayoutItem* message = layout.findText("Tap to Access");
  ASSERT_TRUE(title && message);
  // Centred across the widget and in the room above the texts; its own size in points
  // where that room allows, as large as the room where it does not.
  const double roomBottom = title->frame.y - kDefaultSpacing;
  EXPECT_NEAR(figure->frame.midX(), size.width / 2, kEps);
  EXPECT_NEAR(figure->frame.midY(), (kContentMargin + roomBottom) / 2, kEps);
  // The figure is square and limited by the height above the texts: a room of 70 gives 70, a room
  // of 120 gives 88.
  EXPECT_NEAR(figure->frame.width, std::min(88.0, roomBottom - kContentMargin), kEps);
  EXPECT_NEAR(figure->frame.height, figure->frame.width, kEps);
  EXPECT_LE(figure->frame.maxY(), title->frame.y);

  EXPECT_NEAR(message->frame.x, kContentMargin, kEps);
  EXPECT_NEAR(message->frame.maxY(), size.height - kContentMargin, kEps);
}

TEST_P(WidgetLayoutTest, OlderHostCentresTheFallbackPictureAtItsOwnSize) {
  const WidgetFamily family = GetParam();
  const Size size = sizeOf(family);
  const HeartwellEntry entry{test::march7(), "abc", test::solidBitmap(300, 200, 1, 0, 0),
                             std::nullopt};
  // The capability is passed twice, since each place does its own part: the view chooses the
  // fallback tree, and the renderer leaves out the content margins.
  const WidgetLayout layout =
      renderer.layout(HeartwellWidgetEntryView(entry, {false}).body(), family, {false});
  EXPECT_FALSE(layout.hasContainerBackground);
  // No content margins on such a host: the content has the whole widget.
  EXPECT_EQ(layout.contentFrame, (Rect{0, 0, size.width, size.height}));
  const LayoutItem* picture = layout.findImage();
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->node->image.assetName, "Sunshine");
  // The picture is not resizable, so it is 400 points wide in every family, even where the widget
  // is narrower, and the middle checks below hold with the edges outside.
  EXPECT_NEAR(picture->frame.width, 400, kEps);
  EXPECT_NEAR(picture->frame.midX(), size.width / 2, kEps);
  EXPECT_NEAR(picture->frame.midY(), size.height / 2, kEps);
}

// The suffix generator puts the family's short name in each test's name in place of an index.
// GoogleTest requires such names to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Families, WidgetLayoutTest,
                         ::testing::Values(WidgetFamily::systemSmall, WidgetFamily::systemMedium,
                                           WidgetFamily::systemLarge),
                         [](const auto& info) { return std::string(shortName(info.param)); });

}  // namespace
}  // namespace hw::widget
