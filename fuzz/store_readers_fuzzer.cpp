// Feeds arbitrary property lists to the store's readers as the app group's suite: the
// shared-entry and calendar readers of one user, the photo counts, and every dictionary in
// the tree as an entry reference.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plist/plist_reader.h"
#include "plist/suite_store.h"
#include "store/app_group_data.h"
#include "store/calendar_keys.h"
#include "store/entry_caches.h"
#include "store/entry_references.h"

namespace {

using hw::plist::PlistDictionary;
using hw::plist::PlistValue;

// Answers any suite name with the same dictionary, so the store's readers get the fuzzed tree
// whatever suite they ask for.
class FixedSuiteStore final : public hw::plist::SuiteStore {
 public:
  explicit FixedSuiteStore(std::shared_ptr<const PlistDictionary> root) : root_(std::move(root)) {}
  std::shared_ptr<const PlistDictionary> suite(std::string_view) const override { return root_; }

 private:
  std::shared_ptr<const PlistDictionary> root_;
};

// Walks the tree depth first and appends a dictionary's reference before those nested inside it. A
// dictionary that is itself a reference is still searched further.
void collectReferences(const PlistValue& value, std::vector<hw::store::EntryCachedReference>& out,
                       size_t depth) {
  // The root is depth 0, so values at depth 256 are still examined and anything deeper is skipped
  // silently, which bounds the recursion.
  if (depth > 256) return;
  if (const auto* dict = value.asDictionary()) {
    if (auto reference = hw::store::EntryCachedReference::fromDictionary(*dict)) {
      if (reference->uid.empty()) __builtin_trap();
      out.push_back(std::move(*reference));
    }
    for (const auto& [key, item] : dict->items()) collectReferences(item, out, depth + 1);
  }
  if (const auto* array = value.asArray()) {
    for (const auto& item : *array) collectReferences(item, out, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto parsed = hw::plist::parsePlist(bytes);
  if (!parsed) return 0;

  std::vector<hw::store::EntryCachedReference> references;
  collectReferences(*parsed, references, 0);
  const auto grouped = hw::store::EntryCachedReference::filteredEntriesByDayMonth(references);
  for (const auto& [month, days] : grouped)
    for (const auto& [day, list] : days)
      if (list.empty() || !(day.monthRep == month)) __builtin_trap();

  // The reference checks above run for any tree that parses; from here on a dictionary is needed
  // to stand in for the suite.
  const auto root = parsed->sharedDictionary();
  if (!root) return 0;
  const FixedSuiteStore suites(root);
  const hw::store::AppGroupData store(suites);

  // The user is the part before the first "." of the first such key, as the app writes them.
  std::string uid = "u";
  // A key "ann.x.y" gives the user "ann", and ".x" gives an empty one. When no key has a dot, "u"
  // stays.
  for (const auto& [key, value] : root->items()) {
    if (const size_t dot = key.find('.'); dot != std::string::npos) {
      uid = key.substr(0, dot);
      break;
    }
  }
  (void)store.monthsWithExistingData(uid);
  (void)store.loadedMonths(uid);
  (void)store.numberOfImagesByDay(uid);
  (void)hw::store::readImageCounts(store, uid);

  const hw::store::SharedEntriesCache shared(uid, store);
  const hw::store::CalendarCache calendar(uid, store);
  (void)shared.numberOfImagesByDay();
  (void)calendar.numberOfImagesByDay();
  const std::string prefix = uid + ".";
  for (const auto& [key, value] : root->items()) {
    // This also drops keys shorter than the prefix, which keeps the substr below in range: for
    // "ann." it starts at 4, and a key equal to the prefix leaves an empty text.
    if (key.compare(0, prefix.size(), prefix) != 0) continue;
    const auto day = hw::store::parseDayKey(std::string_view(key).substr(prefix.size()));
    if (!day) continue;
    (void)shared.entriesForDay(*day);
    if (const auto entries = calendar.entriesForDay(*day)) {
      for (const auto& entry : *entries) {
        (void)entry.debugDescription();
        // Equality has to hold for whatever was decoded; a NaN compared with plain == would trap
        // here.
        if (!(entry == entry)) __builtin_trap();
      }
    }
  }
  return 0;
}
