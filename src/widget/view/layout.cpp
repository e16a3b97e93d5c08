/*
 * Turns a view tree into a flat list of drawable items with frames. Two recursive methods share
 * the work: sizeThatFits tells how large a node is for an offer, and place takes the resulting
 * frame with the same offer and appends the leaves. layoutWidget places the container background
 * on the whole widget first and the content inside the margins second, so list order runs from
 * back to front. Items point at nodes of the tree, which must therefore outlive them.
 */
#include "widget/view/layout.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace hw::view {

// Compares the resolved text, not the node's key, and returns the first match in list order. The
// pointer goes into `items` and is lost when that vector changes.
const LayoutItem* WidgetLayout::findText(std::string_view text) const {
  for (const LayoutItem& item : items)
    if (item.node->kind == ViewKind::text && item.text == text) return &item;
  return nullptr;
}

const LayoutItem* WidgetLayout::findImage() const {
  for (const LayoutItem& item : items)
    if (item.node->kind == ViewKind::image) return &item;
  return nullptr;
}

namespace {

// For a stack, "main" is the length along its axis and "cross" the length across it, which lets
// one algorithm serve both directions.
double mainOf(Size size, Axis axis) { return axis == Axis::horizontal ? size.width : size.height; }
double crossOf(Size size, Axis axis) { return axis == Axis::horizontal ? size.height : size.width; }
std::optional<double> mainOf(ProposedSize p, Axis axis) {
  return axis == Axis::horizontal ? p.width : p.height;
}
ProposedSize withMain(ProposedSize p, Axis axis, std::optional<double> main) {
  if (axis == Axis::horizontal) return {main, p.height};
  return {p.width, main};
}

// Where a child of `size` goes inside `bounds` for an alignment.
Point aligned(const Rect& bounds, Size size, Alignment alignment) {
  // The leading and top cases keep this corner. A child larger than the bounds gets a negative
  // offset when centred: 120 wide in 100 starts at -10 and overflows evenly.
  Point origin{bounds.x, bounds.y};
  switch (alignment.horizontal) {
    case HorizontalAlignment::leading:
      break;
    case HorizontalAlignment::center:
      origin.x = bounds.x + (bounds.width - size.width) / 2;
      break;
    case HorizontalAlignment::trailing:
      origin.x = bounds.maxX() - size.width;
      break;
  }
  switch (alignment.vertical) {
    case VerticalAlignment::top:
      break;
    case VerticalAlignment::center:
      origin.y = bounds.y + (bounds.height - size.height) / 2;
      break;
    case VerticalAlignment::bottom:
      origin.y = bounds.maxY() - size.height;
      break;
  }
  return origin;
}

// One object serves a whole layout, so the background and the content share the text cache and the
// item list. It holds references to the engine and the resolver, which must outlive it.
class LayoutPass {
 public:
  LayoutPass(TextEngine& engine, const TextResolver& resolve)
      : engine_(engine), resolve_(resolve) {}

  // `stackAxis` is the axis of the stack directly around the node and matters only to spacers.
  // Wrappers hand it on, while a zStack or a frame clears it.
  Size sizeThatFits(const Node& node, ProposedSize p, std::optional<Axis> stackAxis) {
    switch (node.kind) {
      case ViewKind::zStack: {
        // Children get the same offer, and the stack is as wide as the widest and as high as the
        // highest, which may be two different children.
        Size size;
        for (const View& child : node.children) {
          const Size s = sizeThatFits(child.node(), p, std::nullopt);
          size.width = std::max(size.width, s.width);
          size.height = std::max(size.height, s.height);
        }
        return size;
      }
      case ViewKind::hStack:
        return stack(node, p, Axis::horizontal, nullptr);
      case ViewKind::vStack:
        return stack(node, p, Axis::vertical, nullptr);
      case ViewKind::spacer:
        return spacer(node, p, stackAxis);
      case ViewKind::text:
        return engine_.measure(textOf(node), fittedFont(node, p.width), p.width);
      case ViewKind::image:
        return image(node, p);
      case ViewKind::linearGradient:
      case ViewKind::color:
        // Shapes and fills take whatever they are offered.
        return {p.width.value_or(10), p.height.value_or(10)};
      case ViewKind::frame: {
        // The child is measured with the limited offer, but the frame's own size follows from the
        // original one.
        const Size child = sizeThatFits(node.children[0].node(), frameOffer(node, p), std::nullopt);
        return frameSize(node, p, child);
      }
      case ViewKind::background:
      case ViewKind::containerBackground:
      case ViewKind::widgetURL:
        // Only the content, children[0], decides the size; a background never enlarges its view.
        return sizeThatFits(node.children[0].node(), p, stackAxis);
    }
    return {};
  }

  // The parent has already chosen `frame`. `p` must be the offer that frame was measured with,
  // because children are measured again here and a different offer would give them other sizes.
  void place(const Node& node, const Rect& frame, ProposedSize p, std::optional<Axis> stackAxis,
             const std::optional<Rect>& clip) {
    switch (node.kind) {
      case ViewKind::zStack:
        for (const View& child : node.children) {
          // Each child is aligned by its own size, and later children come later in the list, in
          // front of earlier ones.
          const Size s = sizeThatFits(child.node(), p, std::nullopt);
          const Point origin = aligned(frame, s, node.alignment);
          place(child.node(), {origin.x, origin.y, s.width, s.height}, p, std::nullopt, clip);
        }
        return;
      case ViewKind::hStack:
        placeStack(node, frame, p, Axis::horizontal, clip);
        return;
      case ViewKind::vStack:
        placeStack(node, frame, p, Axis::vertical, clip);
        return;
      case ViewKind::spacer:
        return;
      case ViewKind::text:
        // The resolved text and the fitted font travel with the item, so they match what was
        // measured.
        items_.push_back({&node, frame, clip, textOf(node), fittedFont(node, p.width)});
        return;
      case ViewKind::image:
      case ViewKind::linearGradient:
      case ViewKind::color:
        items_.push_back({&node, frame, clip, {}, {}});
        return;
      case ViewKind::frame: {
        const ProposedSize offer = frameOffer(node, p);
        const Size s = sizeThatFits(node.children[0].node(), offer, std::nullopt);
        const Point origin = aligned(frame, s, node.alignment);
        // What overflows the frame (a filling image) is cropped by it.
        const Rect cropped = clip ? clip->intersection(frame) : frame;
        // The clip only narrows on the way down: a frame inside a frame crops to the overlap of
        // both.
        place(node.children[0].node(), {origin.x, origin.y, s.width, s.height}, offer, std::nullopt,
              cropped);
        return;
      }
      case ViewKind::background: {
        // The background is offered the content's size and drawn behind it.
        const ProposedSize offer = ProposedSize::of(frame.size());
        const Size s = sizeThatFits(node.children[1].node(), offer, std::nullopt);
        const Point origin = aligned(frame, s, node.alignment);
        // The background's items must enter the list before the content's, or they would cover it.
        place(node.children[1].node(), {origin.x, origin.y, s.width, s.height}, offer, std::nullopt,
              clip);
        place(node.children[0].node(), frame, p, stackAxis, clip);
        return;
      }
      case ViewKind::containerBackground:
      case ViewKind::widgetURL:
        // A container background is not placed here, since layoutWidget has already put it on the
        // whole widget; placing it again would list it twice.
        place(node.children[0].node(), frame, p, stackAxis, clip);
        return;
    }
  }

  // Empties the pass, so call it once, after the last place().
  std::vector<LayoutItem> takeItems() { return std::move(items_); }

 private:
  const std::string& textOf(const Node& node) {
    // Each node's text is resolved once per pass. The returned reference stays good while others
    // are added, because a std::map does not move its elements.
    auto found = texts_.find(&node);
    if (found == texts_.end()) found = texts_.emplace(&node, resolve_(node.text)).first;
    return found->second;
  }

  // The text's font, shrunk in steps (down to its minimum scale factor) until no word is
  // broken across lines at `width` and the text keeps to its line limit.
  Font fittedFont(const Node& node, std::optional<double> width) {
    const Font base = node.font.value_or(Font::body());
    if (!node.minimumScaleFactor && !node.lineLimit) return base;
    // With a line limit but no minimum factor this is 1, so the first try is returned and the text
    // is not shrunk.
    const double least = node.minimumScaleFactor.value_or(1);
    const std::string& text = textOf(node);
    constexpr double kStep = 0.05;
    for (int step = 0;; ++step) {
      // A minimum of 0.88 tries 1, 0.95, 0.9 and then 0.88.
      const double factor = std::max(least, 1 - kStep * step);
      const Font font = base.scaled(factor);
      const TextMetrics metrics = engine_.metrics(text, font, width);
      const bool fits =
          !metrics.wordBroken && (!node.lineLimit || metrics.lines <= *node.lineLimit);
      // Reaching the minimum ends the loop even if the text still does not fit.
      if (fits || factor <= least) return font;
    }
  }

  static Size spacer(const Node& node, ProposedSize p, std::optional<Axis> axis) {
    const double minimum = node.minLength.value_or(kDefaultSpacing);
    if (!axis) {
      // Outside a stack a spacer takes what it is offered.
      return {p.width.value_or(0), p.height.value_or(0)};
    }
    // An absent or too small offer gives the minimum length. The zero across the axis keeps a
    // spacer from widening its stack.
    const double main = std::max(minimum, mainOf(p, *axis).value_or(minimum));
    return *axis == Axis::horizontal ? Size{main, 0} : Size{0, main};
  }

  static Size image(const Node& node, ProposedSize p) {
    const double scale = node.image.scale > 0 ? node.image.scale : 1;
    // Pixels become points here: 600 pixels at scale 2 are 300 points.
    const Size intrinsic{node.image.bitmap.width() / scale, node.image.bitmap.height() / scale};
    if (!node.resizing) return intrinsic;
    // Without a content mode each dimension stretches on its own. The size test also keeps the
    // divisions below away from zero.
    if (!node.contentMode || intrinsic.width <= 0 || intrinsic.height <= 0)
      return {p.width.value_or(intrinsic.width), p.height.value_or(intrinsic.height)};
    const double aspect = intrinsic.width / intrinsic.height;
    if (!p.width && !p.height) return intrinsic;
    // A missing dimension follows from the other by the aspect ratio, so fill and fit then agree.
    const double width = p.width.value_or(*p.height * aspect);
    const double height = p.height.value_or(*p.width / aspect);
    const double sx = width / intrinsic.width;
    const double sy = height / intrinsic.height;
    // A 400 by 300 picture offered 100 by 100 has factors 0.25 and 0.333. Fill takes the larger
    // and gives about 133 by 100; fit takes the smaller and gives 100 by 75.
    const double s = *node.contentMode == ContentMode::fill ? std::max(sx, sy) : std::min(sx, sy);
    return {intrinsic.width * s, intrinsic.height * s};
  }

  static ProposedSize frameOffer(const Node& node, ProposedSize p) {
    // An absent dimension stays absent, so the child still answers with its ideal size there.
    ProposedSize offer = p;
    if (node.maxWidth && offer.width) offer.width = std::min(*offer.width, *node.maxWidth);
    if (node.maxHeight && offer.height) offer.height = std::min(*offer.height, *node.maxHeight);
    return offer;
  }

  static Size frameSize(const Node& node, ProposedSize p, Size child) {
    // Without a maximum the frame keeps the child's size. With one it takes the offer up to that
    // maximum, whatever the child needs: offered 300 with a maximum of 200, it is 200 wide, and an
    // infinite maximum fills the offer.
    Size size = child;
    if (node.maxWidth)
      size.width =
          p.width ? std::min(*p.width, *node.maxWidth) : std::min(child.width, *node.maxWidth);
    if (node.maxHeight)
      size.height =
          p.height ? std::min(*p.height, *node.maxHeight) : std::min(child.height, *node.maxHeight);
    return size;
  }

  // The length each child of a stack takes along the stack's axis, for an offer.
  std::vector<double> stackLengths(const Node& node, ProposedSize p, Axis axis) {
    const size_t count = node.children.size();
    std::vector<double> lengths(count, 0);
    const double spacing = node.spacing.value_or(kDefaultSpacing);
    const std::optional<double> offered = mainOf(p, axis);
    // With no length to share out, each child takes its ideal length and a spacer its minimum.
    if (!offered) {
      for (size_t i = 0; i < count; ++i)
        lengths[i] = mainOf(sizeThatFits(node.children[i].node(), p, axis), axis);
      return lengths;
    }
    // Spacing lies between children only: three children with spacing 5 in 100 leave 90. The test
    // for zero keeps the unsigned `count - 1` from wrapping.
    const double available = *offered - spacing * static_cast<double>(count ? count - 1 : 0);

    std::vector<size_t> spacers;
    std::vector<size_t> others;
    double spacerMinimum = 0;
    for (size_t i = 0; i < count; ++i) {
      const Node& child = node.children[i].node();
      // Only a direct spacer is set apart; one inside a wrapper is measured like other children.
      if (child.kind == ViewKind::spacer) {
        spacers.push_back(i);
        spacerMinimum += child.minLength.value_or(kDefaultSpacing);
      } else {
        others.push_back(i);
      }
    }
    // The least flexible children choose first.
    std::vector<double> flexibility(count, 0);
    for (size_t i : others) {
      const Node& child = node.children[i].node();
      // Offers of zero and infinity find a child's shortest and longest length, and their
      // difference is its flexibility.
      const double least = mainOf(sizeThatFits(child, withMain(p, axis, 0.0), axis), axis);
      const double most = mainOf(sizeThatFits(child, withMain(p, axis, kInfinity), axis), axis);
      // Infinity is set directly because infinity minus infinity is NaN, which would break the
      // ordering the sort relies on.
      flexibility[i] = std::isinf(most) ? kInfinity : most - least;
    }
    // Being stable, the sort lets equally flexible children choose in their written order.
    std::stable_sort(others.begin(), others.end(),
                     [&](size_t a, size_t b) { return flexibility[a] < flexibility[b]; });

    // The spacers' minimum lengths are held back before the other children share the rest. This
    // can go below zero, hence the clamp on each offer.
    double left = available - spacerMinimum;
    size_t waiting = others.size();
    double taken = 0;
    for (size_t i : others) {
      // What one child leaves goes to those after it: of 100 for two children, the first is
      // offered 50, and if it takes 30 the second is offered 70.
      const double offer = std::max(0.0, left / static_cast<double>(waiting));
      lengths[i] =
          mainOf(sizeThatFits(node.children[i].node(), withMain(p, axis, offer), axis), axis);
      left -= lengths[i];
      taken += lengths[i];
      --waiting;
    }
    // Counted from the full available length, so the minimums held back above are included again.
    double spacerLeft = available - taken;
    waiting = spacers.size();
    for (size_t i : spacers) {
      const double minimum = node.children[i].node().minLength.value_or(kDefaultSpacing);
      // Spacers share evenly but keep their minimums: with 40 left and minimums of 30 and 0, the
      // first takes 30 and the second 10. Minimums that exceed the space make the stack longer
      // than its offer.
      lengths[i] = std::max(minimum, spacerLeft / static_cast<double>(waiting));
      spacerLeft -= lengths[i];
      --waiting;
    }
    return lengths;
  }

  Size stack(const Node& node, ProposedSize p, Axis axis, std::vector<double>* lengthsOut) {
    std::vector<double> lengths = stackLengths(node, p, axis);
    const double spacing = node.spacing.value_or(kDefaultSpacing);
    double main = 0;
    double cross = 0;
    for (size_t i = 0; i < lengths.size(); ++i) {
      // Children are measured again at their final lengths, because the size across the axis can
      // depend on them, as when text wraps.
      const Size s = sizeThatFits(node.children[i].node(), withMain(p, axis, lengths[i]), axis);
      main += lengths[i];
      cross = std::max(cross, crossOf(s, axis));
    }
    if (!lengths.empty()) main += spacing * static_cast<double>(lengths.size() - 1);
    // Moved out last, since the sums above still need the lengths.
    if (lengthsOut) *lengthsOut = std::move(lengths);
    return axis == Axis::horizontal ? Size{main, cross} : Size{cross, main};
  }

  void placeStack(const Node& node, const Rect& frame, ProposedSize p, Axis axis,
                  const std::optional<Rect>& clip) {
    std::vector<double> lengths;
    // Run again with the same offer to get the lengths the measured size was built from; the size
    // itself is not needed.
    stack(node, p, axis, &lengths);
    const double spacing = node.spacing.value_or(kDefaultSpacing);
    double cursor = axis == Axis::horizontal ? frame.x : frame.y;
    for (size_t i = 0; i < lengths.size(); ++i) {
      const Node& child = node.children[i].node();
      const ProposedSize offer = withMain(p, axis, lengths[i]);
      const Size s = sizeThatFits(child, offer, axis);
      Rect rect;
      if (axis == Axis::horizontal) {
        // Only the cross position is taken from `aligned`; the position along the axis comes from
        // the cursor.
        const Point origin =
            aligned(frame, s, {HorizontalAlignment::leading, node.alignment.vertical});
        rect = {cursor, origin.y, lengths[i], s.height};
      } else {
        const Point origin = aligned(frame, s, {node.alignment.horizontal, VerticalAlignment::top});
        rect = {origin.x, cursor, s.width, lengths[i]};
      }
      place(child, rect, offer, axis, clip);
      // Advances by the assigned length, not the measured one, so that neighbours stay in step
      // with the stack's total.
      cursor += lengths[i] + spacing;
    }
  }

  TextEngine& engine_;
  const TextResolver& resolve_;
  // Keyed by node address, so the tree must stay in place during the pass.
  std::map<const Node*, std::string> texts_;
  std::vector<LayoutItem> items_;
};

// Searches depth first and returns the first match, with a parent before its children.
const Node* findContainerBackground(const Node& node) {
  if (node.kind == ViewKind::containerBackground) return &node;
  for (const View& child : node.children)
    if (const Node* found = findContainerBackground(child.node())) return found;
  return nullptr;
}

std::optional<Url> findUrl(const Node& node) {
  // A widgetURL node answers without looking below it, so an outer one hides those nested in it.
  if (node.kind == ViewKind::widgetURL) return node.url;
  for (const View& child : node.children)
    if (auto found = findUrl(child.node())) return found;
  return std::nullopt;
}

}  // namespace

WidgetLayout layoutWidget(const View& root, Size widgetSize, double contentMargin,
                          TextEngine& textEngine, const TextResolver& resolveText) {
  WidgetLayout result;
  result.size = widgetSize;
  result.root = root;
  LayoutPass pass(textEngine, resolveText);
  const Rect widget{0, 0, widgetSize.width, widgetSize.height};

  if (const Node* container = findContainerBackground(root.node())) {
    result.hasContainerBackground = true;
    const Node& background = container->children[1].node();
    // The margins do not apply here: the background is offered the full widget.
    const ProposedSize offer = ProposedSize::of(widgetSize);
    const Size s = pass.sizeThatFits(background, offer, std::nullopt);
    const Point origin = aligned(widget, s, container->alignment);
    pass.place(background, {origin.x, origin.y, s.width, s.height}, offer, std::nullopt, widget);
  }

  // The clamp keeps a wide margin from giving a negative size: a margin of 16 in a width of 20
  // would leave -12 and gives 0.
  const Rect inset{contentMargin, contentMargin,
                   std::max(0.0, widgetSize.width - 2 * contentMargin),
                   std::max(0.0, widgetSize.height - 2 * contentMargin)};
  const ProposedSize offer = ProposedSize::of(inset.size());
  const Size s = pass.sizeThatFits(root.node(), offer, std::nullopt);
  // Content smaller than the inset area is centred in it. Larger content runs into the margins and
  // is clipped only at the widget's edge.
  const Point origin = aligned(inset, s, Alignment::center());
  result.contentFrame = {origin.x, origin.y, s.width, s.height};
  pass.place(root.node(), result.contentFrame, offer, std::nullopt, widget);

  result.items = pass.takeItems();
  result.url = findUrl(root.node());
  return result;
}

}  // namespace hw::view
