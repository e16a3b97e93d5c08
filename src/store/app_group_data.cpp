/*
 * Answers typed questions about one user's data in the shared suite. The getters build a full key
 * with userKey, value looks it up in the root that suite returns, and a missing key or a value of
 * the wrong kind becomes an empty result rather than an error. No result is kept between calls, so
 * two reads in a row may see different states of the suite.
 */
#include "store/app_group_data.h"

#include "env/env.h"
#include "plist/suite_store.h"

namespace hw::store {

AppGroupData::AppGroupData(const env::Env& env) : suites_(env.suites) {}

std::string AppGroupData::userKey(const std::string& uid, std::string_view name) {
  std::string key;
  key.reserve(uid.size() + 1 + name.size());
  key.append(uid).append(".").append(name);
  return key;
}

std::shared_ptr<const plist::PlistDictionary> AppGroupData::suite() const {
  // Without suites the root is an empty dictionary, so callers can dereference the result
  // unchecked.
  if (!suites_) return std::make_shared<const plist::PlistDictionary>();
  return suites_->suite(kAppGroupSuite);
}

plist::PlistValue AppGroupData::value(std::string_view key) const {
  // Holding root keeps the tree that found points into alive until the copy is made.
  const auto root = suite();
  const plist::PlistValue* found = root->find(key);
  // Values share their arrays and dictionaries, so the copy is cheap and keeps them alive
  // after the suite has been replaced.
  return found ? *found : plist::PlistValue();
}

std::vector<std::string> AppGroupData::textList(const std::string& key) const {
  const plist::PlistValue stored = value(key);
  const plist::PlistArray* array = stored.asArray();
  if (!array) return {};
  std::vector<std::string> texts;
  texts.reserve(array->size());
  for (const plist::PlistValue& element : *array) {
    const std::string* text = element.asString();
    if (!text) return {};  // all or nothing
    texts.push_back(*text);
  }
  return texts;
}

std::vector<std::string> AppGroupData::monthsWithExistingData(const std::string& uid) const {
  return textList(userKey(uid, "monthsWithExistingData"));
}

std::vector<std::string> AppGroupData::loadedMonths(const std::string& uid) const {
  return textList(userKey(uid, "loadedMonths"));
}

std::shared_ptr<const plist::PlistDictionary> AppGroupData::numberOfImagesByDay(
    const std::string& uid) const {
  auto dictionary = value(userKey(uid, "numberOfImagesByDay")).sharedDictionary();
  return dictionary ? dictionary : std::make_shared<const plist::PlistDictionary>();
}

}  // namespace hw::store
