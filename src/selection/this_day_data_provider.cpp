/*
 * Supplies the memories to show for today, drawn from a random day among those the user's store
 * readers list. A request is answered from memory if something was already loaded today; otherwise
 * it signs in, obtains the user's cache, draws a day, merges its references into the loaded groups
 * and completes with the resulting items. The loaded groups and the current cache are shared
 * between requests under `mutex_`, which is released before a completion is called.
 */
#include "selection/this_day_data_provider.h"

#include <algorithm>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>

#include "env/calendar.h"
#include "env/clock.h"
#include "env/console.h"
#include "env/continuation.h"
#include "env/debug_text.h"
#include "env/random.h"

namespace hw::selection {

namespace {

using AuthOutcome = std::variant<AuthUser, AuthError>;

// Tuples compare from left to right, so year decides first, then month, then day.
auto chronological(const store::CalendarDay& day) {
  return std::make_tuple(day.monthRep.year, day.monthRep.month, day.day);
}

std::string optionalText(const std::optional<std::string>& text) {
  return env::debugOptional(text ? &*text : nullptr);
}

}  // namespace

ThisDayDataProvider::ThisDayDataProvider(env::Env& env, Authenticator& authenticator,
                                         CacheSource caches)
    : dayTitleFormatter(*env.calendar),
      env_(env),
      authenticator_(authenticator),
      caches_(std::move(caches)) {}

void ThisDayDataProvider::loadItems(std::function<void(ItemsResult)> completion) {
  // Read once and passed along the whole request, so a sign-in that finishes after midnight still
  // files its result under the day it was asked for.
  const auto now = env_.calendar->dateParts(env_.clock->now());
  const store::CalendarDay today{{now.year, now.month}, now.day};
  {
    std::unique_lock lock(mutex_);
    // A stored result with an empty display matches too, so a day that offered nothing is not
    // drawn again until the date changes.
    if (loadedItems_ && loadedItems_->today == today) {
      auto display = loadedItems_->display;
      // Unlocked first so that the completion may call back into this provider without blocking on
      // `mutex_`.
      lock.unlock();
      completion(ItemsResult::success(std::move(display)));
      return;
    }
  }
  // One outcome per request whatever the authenticator does: a second callback is reported
  // and dropped, and a request it drops unanswered ends as a failed sign-in.
  env::CheckedContinuation<AuthOutcome> outcome(
      "authenticate", env_.console,
      [this, today, completion = std::move(completion)](AuthOutcome result) {
        // This handler holds a plain `this`, so the provider must outlive any sign-in still under
        // way.
        if (auto* user = std::get_if<AuthUser>(&result)) {
          authenticated(*user, today, completion);
        } else {
          authenticationFailed(std::get<AuthError>(result), completion);
        }
      },
      AuthError::of(TodayAuthError::cannotAuthenticate));
  authenticator_.authenticate([outcome](const AuthUser& user) { outcome.resume(user); },
                              [outcome](const AuthError& error) { outcome.resume(error); });
}

void ThisDayDataProvider::authenticated(const AuthUser& user, const store::CalendarDay& today,
                                        std::function<void(ItemsResult)> completion) {
  env_.console->writeLine(
      env::debugQuoted("Authentication successful: email: " + optionalText(user.email)));
  env_.console->writeLine(env::debugQuoted("Display name: " + optionalText(user.displayName)));
  // Called before the lock is taken, so `mutex_` is held only for the assignment. Without a cache
  // source the pointer is null, which later gives an empty success rather than a failure.
  auto cache = caches_ ? caches_(user.uid) : nullptr;
  {
    std::lock_guard lock(mutex_);
    cache_ = std::move(cache);
  }
  loadRandomDay(today, std::move(completion));
}

void ThisDayDataProvider::authenticationFailed(const AuthError& error,
                                               std::function<void(ItemsResult)> completion) {
  env_.console->writeLine("Authentication failed: " + error.description());
  // Whatever the authenticator reported, the caller gets this one error; the detail goes only to
  // the console.
  completion(ItemsResult::failure(TodayAuthError::cannotAuthenticate));
}

void ThisDayDataProvider::loadRandomDay(const store::CalendarDay& today,
                                        std::function<void(ItemsResult)> completion) {
  const auto cache = this->cache();
  if (!cache) {
    // Nothing is stored on this path, so the next request signs in and tries again.
    completion(ItemsResult::success({}));
    return;
  }

  // The union of both readers' days; a day counts whatever its photo count says. Listed in
  // calendar order so that the line below and the draw do not depend on hashing.
  std::unordered_set<store::CalendarDay> union_;
  if (cache->calendar)
    for (const auto& [day, count] : cache->calendar->numberOfImagesByDay()) union_.insert(day);
  if (cache->entries)
    for (const auto& [day, count] : cache->entries->numberOfImagesByDay()) union_.insert(day);
  std::vector<store::CalendarDay> days(union_.begin(), union_.end());
  std::sort(days.begin(), days.end(),
            [](const auto& a, const auto& b) { return chronological(a) < chronological(b); });

  std::string list = "[";
  for (size_t i = 0; i < days.size(); ++i) {
    if (i) list += ", ";
    list += days[i].debugDescription();
  }
  list += "]";
  env_.console->writeLine(env::debugQuoted("Days with images: " + list));

  std::optional<store::CalendarDay> chosen;
  // A single day is taken without using the random source.
  if (days.size() == 1) {
    chosen = days.front();
  } else if (days.size() > 1) {
    const auto bound =
        static_cast<uint32_t>(std::min<size_t>(days.size(), std::numeric_limits<uint32_t>::max()));
    // The index is capped at the last day, so no drawn number can reach past the list.
    chosen = days[std::min<size_t>(env_.random->uniform(bound), days.size() - 1)];
  }

  std::vector<ThisDayDataItem> incoming;
  if (chosen) {
    // A day that has no date in this calendar, or no references, leaves `incoming` empty. No
    // second day is drawn in its place.
    if (const auto date = chosen->date(*env_.calendar)) {
      const auto references = cache->references(*chosen);
      if (references && !references->empty())
        incoming.push_back(ThisDayDataItem{*chosen, *date, EntryReferenceSet(*references)});
    }
  }
  applyLoadedItems(std::move(incoming), today, std::move(completion));
}

void ThisDayDataProvider::applyLoadedItems(std::vector<ThisDayDataItem> incoming,
                                           const store::CalendarDay& today,
                                           std::function<void(ItemsResult)> completion) {
  std::vector<ThisDayItem> answer;
  {
    std::lock_guard lock(mutex_);
    // Groups from another day must go before the merge, or yesterday's memories would be mixed
    // into today's.
    if (loadedItems_ && !(loadedItems_->today == today)) loadedItems_.reset();
    static const std::vector<ThisDayDataItem> kNone;
    // Groups for today can already exist here when two requests overlap: both found nothing
    // loaded, and the second to finish merges its day into that of the first.
    auto merged = mergedDataItems(loadedItems_ ? loadedItems_->dataItems : kNone, incoming);
    if (!merged) {
      // Records that today was tried even though nothing came of it, which lets `loadItems` answer
      // the next request from memory.
      if (!loadedItems_) loadedItems_ = LoadedItems{today, {}, {}};
      answer = loadedItems_->display;
    } else {
      // Must come before the move below, which empties `merged`. `answer` is copied into the
      // stored state because the completion still needs it.
      answer = displayItems(*merged);
      loadedItems_ = LoadedItems{today, std::move(*merged), answer};
    }
  }
  completion(ItemsResult::success(std::move(answer)));
}

// Returns nothing when `incoming` adds neither a day nor a reference, which tells the caller to
// keep its present display. Runs with `mutex_` held, so it must not call `loadedItems()` or
// `cache()`, which take the same lock.
std::optional<std::vector<ThisDayDataItem>> ThisDayDataProvider::mergedDataItems(
    const std::vector<ThisDayDataItem>& existing,
    const std::vector<ThisDayDataItem>& incoming) const {
  std::unordered_map<store::CalendarDay, ThisDayDataItem> byDay;
  for (const auto& item : existing) {
    const auto [it, inserted] = byDay.insert_or_assign(item.day, item);
    if (!inserted)
      env_.console->writeLine(env::debugQuoted("Internal inconsisntecy in ThisDayDataProvider"));
  }
  bool changed = false;
  for (const auto& item : incoming) {
    const auto found = byDay.find(item.day);
    if (found == byDay.end()) {
      byDay.emplace(item.day, item);
      changed = true;
    } else if (!found->second.entries.containsAll(item.entries)) {
      // Starts from the references already held and appends the new ones, so the day's first
      // reference stays first; that is the one shown when several days share the display.
      ThisDayDataItem grown{item.day, item.date, found->second.entries};
      for (const auto& reference : item.entries) grown.entries.insert(reference);
      found->second = std::move(grown);
      changed = true;
    }
  }
  if (incoming.empty() || !changed) return std::nullopt;

  std::vector<ThisDayDataItem> merged;
  merged.reserve(byDay.size());
  for (auto& [day, item] : byDay) merged.push_back(std::move(item));
  // The map has no useful order, so the groups are sorted here, newest day first, the reverse of
  // the order used for the draw.
  std::sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) {
    return chronological(a.day) > chronological(b.day);
  });
  return merged;
}

std::vector<ThisDayItem> ThisDayDataProvider::displayItems(
    const std::vector<ThisDayDataItem>& from) const {
  // One day alone may fill the whole display; with several days, each gives at most one item. For
  // instance, with a limit of 3 and four groups, the second lacking a usable first photo, the
  // answer comes from groups one, three and four.
  if (from.size() == 1) return from.front().items(displayItemLimit, dayTitleFormatter);
  std::vector<ThisDayItem> answer;
  for (const auto& group : from) {
    if (static_cast<int64_t>(answer.size()) >= displayItemLimit) break;
    auto first = group.items(1, dayTitleFormatter);
    if (!first.empty()) answer.push_back(std::move(first.front()));
  }
  return answer;
}

std::optional<ThisDayDataProvider::LoadedItems> ThisDayDataProvider::loadedItems() const {
  // The state is copied out under the lock, so the caller's copy is unaffected by later merges.
  std::lock_guard lock(mutex_);
  return loadedItems_;
}

std::shared_ptr<CombinedEntryCache> ThisDayDataProvider::cache() const {
  // The returned pointer shares ownership, so a load in progress keeps its cache even if another
  // sign-in replaces `cache_`.
  std::lock_guard lock(mutex_);
  return cache_;
}

}  // namespace hw::selection
