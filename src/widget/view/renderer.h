#pragma once

#include "moments/bitmap.h"
#include "widget/view/layout.h"
#include "widget/view/text_engine.h"

namespace hw::view {

struct DrawOptions {
  // Texts as rounded bars of their laid-out size, one a line, in a faint tint of their own
  // colour: the layout without its words, as a host shows a widget whose content it does
  // not have yet.
  bool redacted = false;
};

// Draws a laid-out widget into a new ARGB32 surface of size × scale pixels. What lies
// outside every element stays transparent.
Bitmap render(const WidgetLayout& layout, double scale, TextEngine& textEngine,
              DrawOptions options = {});

}  // namespace hw::view
