#pragma once

#include <functional>
#include <optional>

#include "moments/bitmap.h"
#include "moments/this_day_item.h"

namespace hw {

// What the timeline needs from the photo loader: an item's photo fitted into 300 × 300, or
// nothing. `done` is called exactly once, on whichever thread finishes the work.
class PhotoSource {
 public:
  virtual ~PhotoSource() = default;
  virtual void fetchImage(const ThisDayItem& item,
                          std::function<void(std::optional<Bitmap>)> done) = 0;
};

}  // namespace hw
