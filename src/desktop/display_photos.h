#pragma once

#include "moments/fit_request.h"

namespace hw::desktop {

// What the window asks of the photo source for a photo shown over `box` pixels (the family's
// size times the window's scale): the box itself, covered. The decoders pick the smallest
// reduction that still covers it and decode only the part the box shows; the bitmap is then
// exactly `box`, cropped about the centre, so the renderer draws it one pixel per pixel
// (sharp at any scale).
FitRequest photoRequest(PixelSize box);

}  // namespace hw::desktop
