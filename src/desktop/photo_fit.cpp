#include "desktop/photo_fit.h"

#include <algorithm>
#include <cmath>

namespace hw::desktop {

namespace {
// Much wider or taller than any box the widget shows, so the other side decides the fit.
constexpr int kUnbounded = 1 << 20;
// The widest (and tallest) photos decoded with every pixel the box needs: beyond 5:2, a
// photo comes out slightly softer rather than the decoders holding more for every photo.
constexpr double kMostRatio = 2.5;
}  // namespace

DecodeTarget decodeTargetFor(PixelSize box) {
  if (box.width <= 0 || box.height <= 0) return {};
  // A picture of aspect ratio a fitted into (Bw, Bh) covers (W, H) when Bw >= max(W, H·a)
  // and Bh >= max(H, W / a); this box does so for every a from 1 / kMostRatio to kMostRatio.
  const auto side = [](int own, int other) {
    return std::max(own, static_cast<int>(std::ceil(other * kMostRatio)));
  };
  return DecodeTarget{side(box.width, box.height), side(box.height, box.width)};
}

PixelSize coverSize(int width, int height, PixelSize box) {
  if (width <= 0 || height <= 0 || box.width <= 0 || box.height <= 0) return {};
  // The side of the picture that is relatively shorter than the box's decides: it is made
  // exactly as long as the box's side, the other one at least as long.
  const bool widerThanBox = static_cast<double>(width) * box.height >=
                            static_cast<double>(box.width) * height;
  if (widerThanBox) return fittedSize(width, height, kUnbounded, box.height);
  return fittedSize(width, height, box.width, kUnbounded);
}

Bitmap coverFitted(const DecodedImage& image, PixelSize box) {
  const PixelSize size = coverSize(image.width, image.height, box);
  if (size.width <= 0 || size.height <= 0) return {};
  return resized(image, size.width, size.height);
}

}  // namespace hw::desktop
