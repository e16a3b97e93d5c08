#pragma once

#include <optional>
#include <string>

#include "env/time.h"
#include "moments/bitmap.h"
#include "moments/today_auth_error.h"

namespace hw {

// The timeline entry the widget draws. An entry with an error has neither an identifier
// nor an image.
struct HeartwellEntry {
  Instant date;
  std::optional<std::string> entryUid;
  std::optional<Bitmap> image;
  std::optional<TodayAuthError> error;
};

}  // namespace hw
