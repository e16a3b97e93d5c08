#pragma once

#include <string>

namespace hw::models {

class KeyedArchiver;

// The twelve journal record classes.
enum class RecordKind {
  profile,
  entry,
  entryItemText,
  entryItemPhoto,
  font,
  quote,
  weather,
  location,
  reminder,
  birthday,
  calendar,
  userPhoto,
};

// What every journal record offers to code that handles records of any class: its
// identifier, read and written, and its kind (from which the archive's class name follows).
class ModelProtocol {
 public:
  virtual ~ModelProtocol() = default;
  virtual const std::string& identifier() const = 0;
  virtual void setIdentifier(std::string uid) = 0;
  virtual RecordKind kind() const = 0;
};

// A record that writes itself to a keyed archive. Rebuilding from an archive is each
// record's static `initWithCoder`; the archive reader dispatches to it by class.
class Record : public ModelProtocol {
 public:
  virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
};

// Ties a record class to its kind and its `uid` field. Records compare by their fields.
template <class Derived, RecordKind Kind>
class RecordBase : public Record {
 public:
  static constexpr RecordKind recordKind = Kind;
  const std::string& identifier() const final { return self().uid; }
  void setIdentifier(std::string uid) final { self().uid = std::move(uid); }
  RecordKind kind() const final { return Kind; }
  bool operator==(const RecordBase&) const { return true; }

 private:
  const Derived& self() const { return static_cast<const Derived&>(*this); }
  Derived& self() { return static_cast<Derived&>(*this); }
};

}  // namespace hw::models
