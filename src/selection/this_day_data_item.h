#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "env/calendar.h"
#include "env/time.h"
#include "moments/this_day_item.h"
#include "selection/entry_reference_set.h"
#include "store/calendar_keys.h"

namespace hw::selection {

// Renders a memory's day for its title: medium date style, no time, in the user's locale,
// calendar and zone, with no relative wording ("today").
class DayTitleFormatter {
 public:
  explicit DayTitleFormatter(const env::Calendar& calendar) : calendar_(&calendar) {}
  std::string string(env::Instant date) const {
    return calendar_->formatDate(date, env::DateStyle::medium);
  }

 private:
  const env::Calendar* calendar_;
};

// One day's group of entry references.
struct ThisDayDataItem {
  store::CalendarDay day;
  env::Instant date;  // the start of `day` in the user's calendar and zone
  EntryReferenceSet entries;

  // Up to `limit` displayable memories of the day, in the set's order. A limit of 1 looks at
  // the first reference only: when that one has no usable photo, the day offers nothing.
  // A reference is usable when its first image address is present and not empty; only that
  // first address is ever shown.
  std::vector<ThisDayItem> items(int64_t limit, const DayTitleFormatter& dayTitleFormatter) const;
};

}  // namespace hw::selection
