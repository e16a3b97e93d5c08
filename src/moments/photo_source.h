#pragma once

#include <functional>
#include <optional>
#include <string>

#include "moments/bitmap.h"
#include "moments/fit_request.h"

namespace hw {

// One photo wanted: where it is and how it is to be fitted. The fit travels with the request
// down to the decoder, which reduces the picture to what the box needs while decoding.
struct PhotoRequest {
  std::string url;
  FitRequest fit = kWidgetPhotoFit;
};

// Where photos come from. `fetchImage` returns at once; `done` is called exactly once with
// the photo fitted as the request asks (a valid bitmap), or nothing. It runs on the main
// queue when bytes came (from the byte cache or a download), on the HTTP client's thread
// after a transfer error, or on the background queue when the address does not parse: callers
// accept any thread.
class PhotoSource {
 public:
  virtual ~PhotoSource() = default;
  virtual void fetchImage(const PhotoRequest& request,
                          std::function<void(std::optional<Bitmap>)> done) = 0;
};

}  // namespace hw
