#pragma once

#include <optional>
#include <string>

#include "env/time.h"
#include "moments/bitmap.h"
#include "moments/today_auth_error.h"

namespace hw {

// The timeline entry the widget draws. An entry with an error has neither an identifier
// nor an image. `imageUrl` is where the memory's photo comes from (set on every memory
// entry, whether the photo came or not), so that a host can ask for the same photo again at
// another size; it is never drawn or printed.
struct HeartwellEntry {
  env::Instant date;
  std::optional<std::string> entryUid;
  std::optional<Bitmap> image;
  std::optional<TodayAuthError> error;
  std::optional<std::string> imageUrl = std::nullopt;
};

}  // namespace hw
