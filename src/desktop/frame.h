#pragma once

#include "moments/bitmap.h"
#include "widget/view/color.h"

namespace hw::desktop {

// The corner radius of the widget, in points, where corners are rounded.
inline constexpr double kCornerRadius = 20;

// What the window shows for a widget the renderer drew at `scale`:
// - `roundCorners` (a compositor blends the window): the picture with its corners cut
//   round and made transparent;
// - otherwise the picture as drawn, laid on `backdrop` wherever it is not opaque, since
//   without a compositor the window's own pixels are all there is (never black corners).
Bitmap composeFrame(const Bitmap& rendered, double scale, bool roundCorners,
                    const view::Color& backdrop);

}  // namespace hw::desktop
