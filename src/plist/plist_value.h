#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace hw::plist {

class PlistValue;
class PlistDictionary;
using PlistArray = std::vector<PlistValue>;

// One property-list value, immutable once built. Arrays and dictionaries are shared, so
// copying a value is cheap and a value may be read from any number of threads at once.
class PlistValue {
 public:
  // bigInteger: an integer above the signed 64-bit range (2^63 to 2^64 - 1), as the binary
  // form's 16-byte integers (and libplist's unsigned ones) hold it.
  enum class Kind {
    none,
    boolean,
    integer,
    bigInteger,
    real,
    string,
    date,
    data,
    uid,
    array,
    dictionary
  };

  PlistValue() = default;  // Kind::none: a value this reader does not represent
  static PlistValue boolean(bool value);
  static PlistValue integer(int64_t value);
  // An integer of up to 64 unsigned bits: a bigInteger above the signed range, an integer
  // otherwise.
  static PlistValue unsignedInteger(uint64_t value);
  static PlistValue real(double value);
  static PlistValue string(std::string value);
  // A date as property lists store it: seconds since 2001-01-01 00:00 UTC.
  static PlistValue dateSince2001(double seconds);
  static PlistValue data(std::string bytes);
  static PlistValue uid(uint64_t value);
  static PlistValue array(PlistArray items);
  static PlistValue dictionary(PlistDictionary dictionary);
  static PlistValue dictionary(std::shared_ptr<const PlistDictionary> dictionary);

  Kind kind() const { return kind_; }

  // The text of a string value, else null.
  const std::string* asString() const;
  // The bytes of a data value, else null.
  const std::string* asData() const;
  // An integer value (not a real). Integers outside the signed 64-bit range are not
  // integers here: no count, index or time is ever read from them (see asBigInteger).
  std::optional<int64_t> asInteger() const;
  // The value of a bigInteger, else nothing.
  std::optional<uint64_t> asBigInteger() const;
  // A number with an exact whole value that fits 64 bits: an integer, or a real such as 2.0.
  std::optional<int64_t> asExactInteger() const;
  // The elements of an array value, else null.
  const PlistArray* asArray() const;
  // The dictionary of a dictionary value, else null.
  const PlistDictionary* asDictionary() const;
  // The dictionary, shared with this value, else null.
  std::shared_ptr<const PlistDictionary> sharedDictionary() const;
  std::optional<bool> asBoolean() const;
  std::optional<double> asReal() const;  // real values only
  // Seconds since 1970-01-01 00:00 UTC of a date value.
  std::optional<double> asDate() const;
  // Seconds since 2001-01-01 00:00 UTC of a date value, exactly as stored.
  std::optional<double> asDateSince2001() const;
  // The number of a UID value (a keyed archive's reference).
  std::optional<uint64_t> asUid() const;

  // Deep equality: same kind and same contents.
  friend bool operator==(const PlistValue& a, const PlistValue& b);

 private:
  using Storage =
      std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string,
                   std::shared_ptr<const PlistArray>, std::shared_ptr<const PlistDictionary>>;
  PlistValue(Kind kind, Storage storage) : kind_(kind), storage_(std::move(storage)) {}

  Kind kind_ = Kind::none;
  Storage storage_;
};

// A dictionary with text keys. Keeps the stored order of its pairs and answers lookups by
// key through a sorted index built once at construction; never changes afterwards.
class PlistDictionary {
 public:
  using Item = std::pair<std::string, PlistValue>;

  PlistDictionary() = default;
  explicit PlistDictionary(std::vector<Item> items);

  // The value under the key, or null. When a key is stored twice the later pair counts.
  const PlistValue* find(std::string_view key) const;
  // The pairs in stored order.
  const std::vector<Item>& items() const { return items_; }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

  friend bool operator==(const PlistDictionary& a, const PlistDictionary& b) {
    return a.items_ == b.items_;
  }

 private:
  std::vector<Item> items_;
  std::vector<uint32_t> sorted_;  // indices of items_ ordered by key; empty for small ones
};

}  // namespace hw::plist
