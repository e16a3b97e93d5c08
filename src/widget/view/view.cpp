/*
 * Builds the immutable tree that layout and drawing later read. Each free function fills one Node
 * and seals it behind a shared const pointer, and no modifier changes an existing node. Text and
 * image modifiers copy the node, change the copy and return a new view, while wrappers put the
 * existing view inside a new parent. Order therefore matters: once a text is wrapped in a frame,
 * its font can no longer be set from outside.
 */
#include "widget/view/view.h"

#include <algorithm>
#include <stdexcept>

namespace hw::view {

namespace {
View make(Node node) { return View(std::make_shared<const Node>(std::move(node))); }

// Copies the node so that other views sharing it stay as they were; children are copied as shared
// pointers, not as whole trees. A kind other than `expected` throws std::logic_error, as in
// Text(...).frame(...).font(...), where the outermost node is a frame.
Node copyOf(const View& view, ViewKind expected, const char* modifier) {
  if (view.node().kind != expected)
    throw std::logic_error(std::string(modifier) + " applied to a view of the wrong kind");
  return view.node();
}

// The wrapped view becomes children[0]; callers that have a background append it afterwards, and
// that order is how the two are told apart.
Node wrapper(ViewKind kind, const View& content) {
  Node node;
  node.kind = kind;
  node.children.push_back(content);
  return node;
}
}  // namespace

// The whole font is replaced, weight included, so a fontWeight() applied earlier is lost.
View View::font(Font value) const {
  Node node = copyOf(*this, ViewKind::text, "font");
  node.font = value;
  return make(std::move(node));
}

View View::fontWeight(FontWeight weight) const {
  Node node = copyOf(*this, ViewKind::text, "fontWeight");
  // The weight is stored within the font, so a text without one takes the body font first.
  Font value = node.font.value_or(Font::body());
  value.weight = weight;
  node.font = value;
  return make(std::move(node));
}

View View::foregroundColor(Color color) const {
  Node node = copyOf(*this, ViewKind::text, "foregroundColor");
  node.foregroundColor = std::move(color);
  return make(std::move(node));
}

View View::minimumScaleFactor(double factor) const {
  Node node = copyOf(*this, ViewKind::text, "minimumScaleFactor");
  // Kept within 0.1 to 1.0: 0.05 becomes 0.1 and 1.5 becomes 1.0, so the factor never asks a text
  // to grow or to vanish.
  node.minimumScaleFactor = std::clamp(factor, 0.1, 1.0);
  return make(std::move(node));
}

View View::lineLimit(int lines) const {
  Node node = copyOf(*this, ViewKind::text, "lineLimit");
  // Zero and negative limits become one line; to have no limit, leave the modifier out.
  node.lineLimit = std::max(1, lines);
  return make(std::move(node));
}

View View::resizable(ResizingMode mode) const {
  Node node = copyOf(*this, ViewKind::image, "resizable");
  node.resizing = mode;
  return make(std::move(node));
}

View View::aspectRatio(ContentMode mode) const {
  Node node = copyOf(*this, ViewKind::image, "aspectRatio");
  node.contentMode = mode;
  return make(std::move(node));
}

View View::frame(std::optional<double> maxWidth, std::optional<double> maxHeight,
                 Alignment alignment) const {
  Node node = wrapper(ViewKind::frame, *this);
  node.maxWidth = maxWidth;
  node.maxHeight = maxHeight;
  node.alignment = alignment;
  return make(std::move(node));
}

View View::background(View content, Alignment alignment) const {
  Node node = wrapper(ViewKind::background, *this);
  node.children.push_back(std::move(content));
  node.alignment = alignment;
  return make(std::move(node));
}

View View::containerBackground(ContainerBackgroundPlacement placement, Alignment alignment,
                               View content) const {
  Node node = wrapper(ViewKind::containerBackground, *this);
  node.children.push_back(std::move(content));
  node.placement = placement;
  node.alignment = alignment;
  return make(std::move(node));
}

View View::widgetURL(std::optional<Url> url) const {
  Node node = wrapper(ViewKind::widgetURL, *this);
  // An absent address still adds the wrapper, which then holds no url.
  node.url = std::move(url);
  return make(std::move(node));
}

View ZStack(Alignment alignment, std::vector<View> children) {
  Node node;
  node.kind = ViewKind::zStack;
  node.alignment = alignment;
  node.children = std::move(children);
  return make(std::move(node));
}

View HStack(VerticalAlignment alignment, std::vector<View> children,
            std::optional<double> spacing) {
  Node node;
  node.kind = ViewKind::hStack;
  // Only the cross axis is set; the horizontal part keeps its default, and the dump leaves it out.
  node.alignment.vertical = alignment;
  node.children = std::move(children);
  node.spacing = spacing;
  return make(std::move(node));
}

View VStack(HorizontalAlignment alignment, std::vector<View> children,
            std::optional<double> spacing) {
  Node node;
  node.kind = ViewKind::vStack;
  node.alignment.horizontal = alignment;
  node.children = std::move(children);
  node.spacing = spacing;
  return make(std::move(node));
}

View Spacer(std::optional<double> minLength) {
  Node node;
  node.kind = ViewKind::spacer;
  node.minLength = minLength;
  return make(std::move(node));
}

View Text(std::string localizationKey) {
  Node node;
  node.kind = ViewKind::text;
  node.text.kind = TextContent::Kind::key;
  node.text.key = std::move(localizationKey);
  return make(std::move(node));
}

View Text(env::Instant date) {
  Node node;
  node.kind = ViewKind::text;
  node.text.kind = TextContent::Kind::date;
  node.text.date = date;
  return make(std::move(node));
}

View Image(Bitmap bitmap, double scale) {
  Node node;
  node.kind = ViewKind::image;
  node.image.bitmap = std::move(bitmap);
  // Zero, negative and NaN scales all become 1.
  node.image.scale = scale > 0 ? scale : 1;
  return make(std::move(node));
}

View Image(ImageContent content) {
  Node node;
  node.kind = ViewKind::image;
  node.image = std::move(content);
  // Negated rather than written as `<= 0`, so that NaN is caught too.
  if (!(node.image.scale > 0)) node.image.scale = 1;
  return make(std::move(node));
}

View LinearGradient(std::vector<Color> colors, UnitPoint startPoint, UnitPoint endPoint) {
  Node node;
  node.kind = ViewKind::linearGradient;
  node.gradientColors = std::move(colors);
  node.startPoint = startPoint;
  node.endPoint = endPoint;
  return make(std::move(node));
}

View ColorView(Color color) {
  Node node;
  node.kind = ViewKind::color;
  node.color = std::move(color);
  return make(std::move(node));
}

}  // namespace hw::view
