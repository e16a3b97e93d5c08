#pragma once

#include <functional>
#include <optional>

#include "env/env.h"
#include "moments/heartwell_entry.h"
#include "moments/load_result.h"
#include "moments/photo_source.h"
#include "moments/this_day_item.h"
#include "moments/this_day_items_source.h"
#include "moments/timeline.h"

namespace hw::widget {

// One entry to show, or why there is none.
using EntryResult = LoadResult<HeartwellEntry>;

// Answers the widget host: a placeholder at once, and for a snapshot or a timeline one
// entry built from a memory of today's list with its photo, or from the reason there is
// none. It keeps no state between requests; what it works with (the Env facets, the items
// source and the photo source) must outlive every request it starts.
//
// Completions are called exactly once, on the thread that finishes the work (the items
// source's or the photo source's); the provider adds no hop of its own.
class Provider {
 public:
  Provider(env::Env& env, ThisDayItemsSource& items, PhotoSource& photos);

  // The process's provider: the production Env, the daily memory provider and the photo
  // loader, each reached only when a request needs it (made in app/).
  static Provider production();

  // An entry with `emptyResponse`, made at once without loading anything.
  HeartwellEntry placeholder(const TimelineContext& context) const;

  // One entry from a full load (sign-in and download included, whatever the context says).
  void getSnapshot(const TimelineContext& context,
                   std::function<void(HeartwellEntry)> completion) const;

  // A timeline of one entry that asks to be reloaded 30 minutes after the request began.
  void getTimeline(const TimelineContext& context, std::function<void(Timeline)> completion) const;

  // Nothing beyond the host's default.
  std::optional<TimelineRelevance> relevance() const { return std::nullopt; }

  // The common load: today's items, one chosen at random, its photo fitted as `context`
  // asks. Prints the load's duration on success. Completes on the thread that brought the
  // last answer: the items' (sign-in failures, an empty list) or the photo's.
  void loadTodayEntry(const TimelineContext& context,
                      std::function<void(EntryResult)> completion) const;

  // The memory entry of one item, its photo fitted by `fit`; without a photo when it cannot
  // be fetched. Completes on the photo source's thread.
  void makeEntry(const ThisDayItem& item, FitRequest fit,
                 std::function<void(HeartwellEntry)> completion) const;

 private:
  HeartwellEntry failureEntry(TodayAuthError error) const;
  size_t pickIndex(size_t count) const;

  env::Env* env_;
  ThisDayItemsSource* items_;
  PhotoSource* photos_;
};

// Seconds in the shortest decimal form that reads back as the same double.
std::string shortestDecimal(double value);

}  // namespace hw::widget
