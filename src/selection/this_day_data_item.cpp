/*
 * Turns a day's references into displayable items, leaving out those without a usable first image
 * address and stopping at the limit.
 */
#include "selection/this_day_data_item.h"

namespace hw::selection {

namespace {

bool hasUsableImage(const store::EntryCachedReference& reference) {
  return !reference.imageUrls.empty() && !reference.imageUrls.front().empty();
}

}  // namespace

std::vector<ThisDayItem> ThisDayDataItem::items(int64_t limit,
                                                const DayTitleFormatter& dayTitleFormatter) const {
  std::vector<ThisDayItem> result;
  if (limit <= 0 || entries.empty()) return result;
  // Takes `imageUrls.front()` unchecked, so call it only after `hasUsableImage` has returned true.
  const auto make = [&](const store::EntryCachedReference& reference) {
    return ThisDayItem{date, day.debugDescription(), dayTitleFormatter.string(date), reference.uid,
                       reference.imageUrls.front()};
  };
  if (limit == 1) {
    if (hasUsableImage(entries.front())) result.push_back(make(entries.front()));
    return result;
  }
  // Skipped references do not use up the limit: with a limit of 2 and references X (no photo), A,
  // B, C, the result is A and B.
  for (const auto& reference : entries) {
    if (static_cast<int64_t>(result.size()) >= limit) break;
    if (hasUsableImage(reference)) result.push_back(make(reference));
  }
  return result;
}

}  // namespace hw::selection
