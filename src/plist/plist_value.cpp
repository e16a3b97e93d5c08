/*
 * Builds immutable values tagged with a kind and reads them back through accessors that return
 * null or nullopt when the kind does not fit. Several kinds share a storage type, so the kind, not
 * the stored type, tells what a value is. Containers sit behind shared pointers to const, so
 * copying a value shares them instead of copying their contents. A dictionary keeps its items in
 * stored order and, once large enough, adds an index sorted by key for lookups; with or without
 * it, the last of equal keys wins.
 */
#include "plist/plist_value.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace hw::plist {

namespace {
// Dictionaries up to this size are searched from the end; larger ones get a sorted index.
constexpr size_t kLinearLimit = 8;
// Seconds between 1970-01-01 and 2001-01-01, the epoch of property-list dates.
constexpr double kPlistEpoch = 978307200.0;
}  // namespace

PlistValue PlistValue::boolean(bool value) { return {Kind::boolean, value}; }
PlistValue PlistValue::integer(int64_t value) { return {Kind::integer, value}; }
PlistValue PlistValue::unsignedInteger(uint64_t value) {
  // A number that fits the signed range is stored as an integer, so equal numbers made here also
  // get the same kind: 2^63 - 1 is an integer, 2^63 a bigInteger.
  if (value <= static_cast<uint64_t>(INT64_MAX)) return integer(static_cast<int64_t>(value));
  return {Kind::bigInteger, value};
}
PlistValue PlistValue::real(double value) { return {Kind::real, value}; }
PlistValue PlistValue::string(std::string value) { return {Kind::string, std::move(value)}; }
PlistValue PlistValue::dateSince2001(double seconds) { return {Kind::date, seconds}; }
PlistValue PlistValue::data(std::string bytes) { return {Kind::data, std::move(bytes)}; }
PlistValue PlistValue::uid(uint64_t value) { return {Kind::uid, value}; }

PlistValue PlistValue::array(PlistArray items) {
  return {Kind::array, std::make_shared<const PlistArray>(std::move(items))};
}

PlistValue PlistValue::dictionary(PlistDictionary dictionary) {
  return {Kind::dictionary, std::make_shared<const PlistDictionary>(std::move(dictionary))};
}

PlistValue PlistValue::dictionary(std::shared_ptr<const PlistDictionary> dictionary) {
  // A null pointer becomes an empty dictionary, so asDictionary() gives non-null for this kind and
  // equality can dereference it.
  if (!dictionary) dictionary = std::make_shared<const PlistDictionary>();
  return {Kind::dictionary, std::move(dictionary)};
}

const std::string* PlistValue::asString() const {
  // Strings and data are both held as std::string, so the kind has to be checked as well. The
  // pointer refers into this value and is valid only as long as the value is.
  return kind_ == Kind::string ? std::get_if<std::string>(&storage_) : nullptr;
}

const std::string* PlistValue::asData() const {
  return kind_ == Kind::data ? std::get_if<std::string>(&storage_) : nullptr;
}

std::optional<int64_t> PlistValue::asInteger() const {
  if (kind_ != Kind::integer) return std::nullopt;
  return std::get<int64_t>(storage_);
}

std::optional<uint64_t> PlistValue::asBigInteger() const {
  if (kind_ != Kind::bigInteger) return std::nullopt;
  return std::get<uint64_t>(storage_);
}

std::optional<int64_t> PlistValue::asExactInteger() const {
  // A bigInteger yields nullopt here, as it lies beyond int64_t.
  if (kind_ == Kind::integer) return std::get<int64_t>(storage_);
  if (kind_ == Kind::real) {
    const double value = std::get<double>(storage_);
    // 2^63 is the first double outside int64_t; -2^63 is exactly representable.
    if (std::isfinite(value) && std::trunc(value) == value && value >= -9223372036854775808.0 &&
        value < 9223372036854775808.0)
      return static_cast<int64_t>(value);
  }
  return std::nullopt;
}

const PlistArray* PlistValue::asArray() const {
  if (kind_ != Kind::array) return nullptr;
  return std::get<std::shared_ptr<const PlistArray>>(storage_).get();
}

const PlistDictionary* PlistValue::asDictionary() const {
  if (kind_ != Kind::dictionary) return nullptr;
  return std::get<std::shared_ptr<const PlistDictionary>>(storage_).get();
}

std::shared_ptr<const PlistDictionary> PlistValue::sharedDictionary() const {
  if (kind_ != Kind::dictionary) return nullptr;
  // Shares ownership, so the dictionary can outlive this value, unlike the plain pointer from
  // asDictionary().
  return std::get<std::shared_ptr<const PlistDictionary>>(storage_);
}

std::optional<bool> PlistValue::asBoolean() const {
  if (kind_ != Kind::boolean) return std::nullopt;
  return std::get<bool>(storage_);
}

std::optional<double> PlistValue::asReal() const {
  if (kind_ != Kind::real) return std::nullopt;
  return std::get<double>(storage_);
}

std::optional<double> PlistValue::asDate() const {
  if (kind_ != Kind::date) return std::nullopt;
  // A stored 0 gives 978307200. The addition can round off fine fractions, which asDateSince2001()
  // keeps.
  return kPlistEpoch + std::get<double>(storage_);
}

std::optional<double> PlistValue::asDateSince2001() const {
  if (kind_ != Kind::date) return std::nullopt;
  return std::get<double>(storage_);
}

std::optional<uint64_t> PlistValue::asUid() const {
  if (kind_ != Kind::uid) return std::nullopt;
  return std::get<uint64_t>(storage_);
}

bool operator==(const PlistValue& a, const PlistValue& b) {
  // Kinds must match before contents count: integer 1 differs from real 1.0, and a string from
  // data with the same bytes.
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case PlistValue::Kind::array: {
      const auto* x = a.asArray();
      const auto* y = b.asArray();
      // One container shared by both values is equal at once, without a walk through its elements.
      return x == y || *x == *y;
    }
    case PlistValue::Kind::dictionary: {
      const auto* x = a.asDictionary();
      const auto* y = b.asDictionary();
      return x == y || *x == *y;
    }
    case PlistValue::Kind::real:
    case PlistValue::Kind::date: {
      // Same contents: a NaN read from a file equals itself, so a value always equals a copy.
      const double x = std::get<double>(a.storage_);
      const double y = std::get<double>(b.storage_);
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    default:
      return a.storage_ == b.storage_;
  }
}

PlistDictionary::PlistDictionary(std::vector<Item> items) : items_(std::move(items)) {
  // Leaving `sorted_` empty is what tells find() to scan: 8 items get no index, 9 get one.
  if (items_.size() <= kLinearLimit) return;
  sorted_.resize(items_.size());
  // The index holds positions rather than pointers, so it stays correct when the dictionary is
  // moved or copied.
  for (uint32_t i = 0; i < sorted_.size(); ++i) sorted_[i] = i;
  // Stable, so that equal keys stay in stored order and the last of them is found.
  std::stable_sort(sorted_.begin(), sorted_.end(),
                   [this](uint32_t x, uint32_t y) { return items_[x].first < items_[y].first; });
}

const PlistValue* PlistDictionary::find(std::string_view key) const {
  if (sorted_.empty()) {
    // Backwards, so that the last of equal keys is met first, matching the indexed search.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
      if (it->first == key) return &it->second;
    return nullptr;
  }
  // Finds the first entry with a greater key, so the one before it is the last equal key, if there
  // is one. With a, b, b, c, both "b" and "bb" stop at c and step back to the second b; the final
  // comparison accepts the first and rejects the second.
  auto it =
      std::upper_bound(sorted_.begin(), sorted_.end(), key,
                       [this](std::string_view k, uint32_t i) { return k < items_[i].first; });
  // The key sorts before all entries, so there is nothing to step back to.
  if (it == sorted_.begin()) return nullptr;
  const Item& item = items_[*(it - 1)];
  return item.first == key ? &item.second : nullptr;
}

}  // namespace hw::plist
