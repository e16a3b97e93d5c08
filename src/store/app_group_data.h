#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plist/plist_value.h"

namespace hw::plist {
class SuiteStore;
}  // namespace hw::plist

namespace hw::env {
struct Env;
}  // namespace hw::env

namespace hw::store {

// The suite the journal app shares with the widget.
inline constexpr const char* kAppGroupSuite = "group.brightpaper.app";

// Reads a user's values from the app group's suite. Every key of a user is uid + "." + name.
// Cheap to copy; every read takes the suite as it stands at that moment. Never writes.
class AppGroupData {
 public:
  explicit AppGroupData(const plist::SuiteStore& suites) : suites_(&suites) {}
  explicit AppGroupData(const env::Env& env);

  // The process-wide reader over the production suites (made in app/).
  static const AppGroupData& shared();

  // The texts under uid + ".monthsWithExistingData"; empty when missing, not an array, or
  // when any element is not a text.
  std::vector<std::string> monthsWithExistingData(const std::string& uid) const;
  // The texts under uid + ".loadedMonths", by the same rule.
  std::vector<std::string> loadedMonths(const std::string& uid) const;
  // The dictionary under uid + ".numberOfImagesByDay"; empty when missing or not a dictionary.
  // Never null.
  std::shared_ptr<const plist::PlistDictionary> numberOfImagesByDay(const std::string& uid) const;

  // The value under a full key, or nothing (Kind::none). The value shares the suite's tree.
  plist::PlistValue value(std::string_view key) const;
  // The suite's root dictionary as it stands now; never null.
  std::shared_ptr<const plist::PlistDictionary> suite() const;

  static std::string userKey(const std::string& uid, std::string_view name);

 private:
  std::vector<std::string> textList(const std::string& key) const;

  const plist::SuiteStore* suites_;
};

}  // namespace hw::store
