#pragma once

#include "moments/bitmap.h"
#include "widget/view/layout.h"
#include "widget/view/text_engine.h"

namespace hw::view {

// Draws a laid-out widget into a new ARGB32 surface of size × scale pixels. What lies
// outside every element stays transparent.
Bitmap render(const WidgetLayout& layout, double scale, TextEngine& textEngine);

}  // namespace hw::view
