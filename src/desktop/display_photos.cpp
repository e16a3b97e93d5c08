/*
 * Turns a box in pixels into a cover-mode request of that size.
 */
#include "desktop/display_photos.h"

namespace hw::desktop {

FitRequest photoRequest(PixelSize box) { return FitRequest{box.width, box.height, FitMode::cover}; }

}  // namespace hw::desktop
