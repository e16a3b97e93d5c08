#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "env/time.h"
#include "moments/bitmap.h"
#include "widget/view/color.h"
#include "widget/view/font.h"
#include "widget/view/geometry.h"
#include "widget/view/url.h"

namespace hw::view {

// A small declarative view layer: a tree of immutable elements that a body builds, the
// layout pass sizes and places, and the renderer draws. Building a tree does no work
// beyond allocating its nodes; texts are looked up and measured only when laid out.

enum class ViewKind {
  zStack,
  hStack,
  vStack,
  spacer,
  text,
  image,
  linearGradient,
  color,
  frame,                // content sized by a flexible frame
  background,           // content with a view behind it
  containerBackground,  // content whose background the host draws behind the whole widget
  widgetURL,            // content with the address a tap opens
};

enum class ContentMode { fit, fill };
enum class ResizingMode { stretch, tile };
enum class ContainerBackgroundPlacement { widget };

// What a text shows: a localisation key looked up when shown, or a date in the date style
// (the date without its time, in the user's locale).
struct TextContent {
  enum class Kind { key, date };
  Kind kind = Kind::key;
  std::string key;
  env::Instant date{};
};

// What an image shows: a bitmap, or a named picture of the resource bundle. `scale` is the
// bitmap's pixels per point.
struct ImageContent {
  Bitmap bitmap;
  std::string assetName;  // empty for a bitmap given directly
  double scale = 1;
};

struct Node;

class View {
 public:
  explicit View(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  const Node& node() const { return *node_; }

  // Text modifiers (only on a text).
  View font(Font font) const;
  View fontWeight(FontWeight weight) const;
  View foregroundColor(Color color) const;
  // The least fraction of its size a text may shrink to, so that no word of it is broken
  // across lines and it takes no more than its line limit; below that it wraps as it must.
  View minimumScaleFactor(double factor) const;
  View lineLimit(int lines) const;

  // Image modifiers (only on an image).
  View resizable(ResizingMode mode = ResizingMode::stretch) const;
  View aspectRatio(ContentMode mode) const;

  // Wrappers.
  View frame(std::optional<double> maxWidth, std::optional<double> maxHeight,
             Alignment alignment = Alignment::center()) const;
  View background(View content, Alignment alignment = Alignment::center()) const;
  View containerBackground(ContainerBackgroundPlacement placement, Alignment alignment,
                           View content) const;
  View widgetURL(std::optional<Url> url) const;

 private:
  std::shared_ptr<const Node> node_;
};

struct Node {
  ViewKind kind = ViewKind::zStack;
  std::vector<View> children;  // stacks: in order; wrappers: [content] then [background]

  Alignment alignment;              // zStack, frame, background, containerBackground
  std::optional<double> spacing;    // stacks; absent: the default spacing
  std::optional<double> minLength;  // spacer; absent: the default spacing

  TextContent text;
  std::optional<Font> font;
  std::optional<Color> foregroundColor;
  std::optional<double> minimumScaleFactor;  // text; absent: never shrunk
  std::optional<int> lineLimit;              // text; absent: as many lines as it needs

  ImageContent image;
  std::optional<ResizingMode> resizing;  // set by resizable()
  std::optional<ContentMode> contentMode;

  std::vector<Color> gradientColors;  // evenly spaced stops
  UnitPoint startPoint;
  UnitPoint endPoint;

  Color color;

  std::optional<double> maxWidth;  // frame; kInfinity for unbounded
  std::optional<double> maxHeight;

  ContainerBackgroundPlacement placement = ContainerBackgroundPlacement::widget;
  std::optional<Url> url;  // widgetURL
};

// The spacing stacks and spacers use when none is given, in points.
inline constexpr double kDefaultSpacing = 8;

View ZStack(Alignment alignment, std::vector<View> children);
View HStack(VerticalAlignment alignment, std::vector<View> children,
            std::optional<double> spacing = std::nullopt);
View VStack(HorizontalAlignment alignment, std::vector<View> children,
            std::optional<double> spacing = std::nullopt);
View Spacer(std::optional<double> minLength = std::nullopt);
View Text(std::string localizationKey);
View Text(env::Instant date);  // the date style: a date without a time
View Image(Bitmap bitmap, double scale = 1);
View Image(ImageContent content);  // a named picture of the resource bundle
View LinearGradient(std::vector<Color> colors, UnitPoint startPoint, UnitPoint endPoint);
View ColorView(Color color);

}  // namespace hw::view
