#pragma once

namespace hw {

struct PixelSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// How a picture goes into a box: whole inside it (`fit`, the widget's photo: the result is
// the fitted size, no padding), or filling it (`cover`, a background: the result is the box
// itself, the picture scaled to cover it and cropped about its centre).
enum class FitMode { fit, cover };

// The box a picture is wanted in, in pixels. Decoders reduce the picture while decoding to
// the smallest size that still covers what the box needs, and the fit makes the final
// bitmap. A box of 0 × 0 asks for the picture's full size.
struct FitRequest {
  int boxWidth = 0;
  int boxHeight = 0;
  FitMode mode = FitMode::fit;
  friend bool operator==(const FitRequest&, const FitRequest&) = default;
};

// The side of the box the widget's photos are fitted into.
inline constexpr int kPhotoSide = 300;

// The widget's own photo: fitted whole into 300 × 300.
inline constexpr FitRequest kWidgetPhotoFit{kPhotoSide, kPhotoSide, FitMode::fit};

}  // namespace hw
