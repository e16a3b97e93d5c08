#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "widget/view/geometry.h"
#include "widget/view/text_engine.h"
#include "widget/view/view.h"

namespace hw::view {

// One drawable element placed in the widget: a text, an image, a gradient or a colour.
// `node` points into the laid-out tree, which the layout keeps alive.
struct LayoutItem {
  const Node* node = nullptr;
  Rect frame;                // in points, widget coordinates
  std::optional<Rect> clip;  // drawing stays inside this rectangle when set
  std::string text;          // texts: what is shown, after lookup
  Font font;                 // texts: the font it is set in, shrunk when it had to be
};

struct WidgetLayout {
  Size size;                      // the widget's size in points
  Rect contentFrame;              // where the content (not its container background) sits
  std::vector<LayoutItem> items;  // back to front; the container background comes first
  std::optional<Url> url;         // the address a tap opens
  bool hasContainerBackground = false;
  std::optional<View> root;  // the tree the items point into

  // The first text item showing `text`, or null.
  const LayoutItem* findText(std::string_view text) const;
  // The first image item, or null.
  const LayoutItem* findImage() const;
};

// Turns a text element into what it shows: the translation of its key, or its date.
using TextResolver = std::function<std::string(const TextContent&)>;

// Lays out `root` in a widget of `widgetSize`. The content is offered the widget less
// `contentMargin` on every side and centred there; the container background, if the tree
// sets one, fills the whole widget behind it.
//
// Stacks follow the rules people know from declarative UI frameworks: the offer goes from
// parent to child; stack children are offered their share of what is left, the least
// flexible first, and spacers take the space that remains (at least their minimum length);
// children are aligned on the cross axis; frames with unbounded maxima fill the offer and
// crop what overflows; resizable images keep their aspect ratio when asked to.
WidgetLayout layoutWidget(const View& root, Size widgetSize, double contentMargin,
                          TextEngine& textEngine, const TextResolver& resolveText);

}  // namespace hw::view
