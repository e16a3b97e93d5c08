#pragma once

#include <optional>
#include <vector>

#include "env/time.h"
#include "moments/fit_request.h"
#include "moments/heartwell_entry.h"

namespace hw {

// The sizes the widget comes in.
enum class WidgetFamily { systemSmall, systemMedium, systemLarge };

// What the host says about a request: the widget's size, whether it is for a preview, and
// how the host wants the photo fitted (the widget's 300 × 300 unless the host draws the photo
// at a size of its own). The provider loads the same way whatever it says, and asks for the
// photo with `photoFit`.
struct TimelineContext {
  WidgetFamily family = WidgetFamily::systemSmall;
  bool isPreview = false;
  FitRequest photoFit = kWidgetPhotoFit;
};

// When the host should ask for the next timeline.
struct TimelineReloadPolicy {
  enum class Kind { atEnd, after, never };
  Kind kind = Kind::atEnd;
  env::Instant date{};  // meaningful for `after` only

  static TimelineReloadPolicy atEnd() { return {Kind::atEnd, {}}; }
  static TimelineReloadPolicy after(env::Instant date) { return {Kind::after, date}; }
  static TimelineReloadPolicy never() { return {Kind::never, {}}; }
  friend bool operator==(const TimelineReloadPolicy&, const TimelineReloadPolicy&) = default;
};

// What the host gets for a timeline request: the entries in order and when to reload.
struct Timeline {
  std::vector<HeartwellEntry> entries;
  TimelineReloadPolicy policy;
};

// How relevant the widget's content is right now, for hosts that rotate widgets.
struct TimelineRelevance {
  float score = 0;
};

}  // namespace hw
