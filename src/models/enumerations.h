/*
 * Defines the enumerations of the journal records and ties each case to the raw value that stands
 * for it in stored data and to its code name. Each enumeration has an EnumTraits specialisation
 * holding a constexpr table of rows, and the three lookup templates at the end scan that table. A
 * new case therefore needs both an enumerator and a row, with the array size raised to match. Raw
 * values are independent of enumerator order, so conversions should go through these functions and
 * not through casts.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace hw::models {

// The enumerations of the journal records. Each is a closed set of cases with one raw
// value per case; a raw value that belongs to no case maps to no case.

// List style of entry text (also the font's style).
enum class EnumerationType { bullet, number, nolist };

// The entry's mood.
enum class EmojiType {
  // The order here is free to differ from the raw values, which are texts given in the table
  // below.
  super,
  great,
  wow,
  uhg,
  silly,
  smart,
  love,
  yes,
  yawn,
  cool,
  haha,
  wink,
  lost,
  grrr,
  enlightened,
  exploring,
  freezing,
  healthy,
  inspired,
  nasty,
  party,
  rich,
  shhh,
  blow,
  laugh,
  mindblown,
  pussyhat,
  rocking,
};

// The weather icon code.
enum class WeatherIcons { none, pc, rain, showers, snow, sunny, wind, windrain, windsnow, cloudy };

// The profile's temperature unit.
enum class WeatherTempType { celsius, fahrenheit };

// How the user signs in.
enum class LoginType { email, facebook, apple };

// State of a data import made by an earlier version of the app.
enum class ImportTypeLegacy {
  importCompleteByEarlyVersion,
  importByEarlyVersionTrue,
  needsFixingImportedEntriesByEarlyVersion,
  unusedReImport,
};

// Progress of importing and repairing the user's earlier data.
enum class HeartwellImportStatus {
  newUser,
  nilHeartwellUser,
  waitingForImport,
  showImportOnDemand,
  showFixEntriesASAP,
  showFixEntriesOnDemand,
  importStarted,
  importFailed,
  importSuccessful,
  importSuccessfulConfirmedByUser,
  fixEntriesStarted,
  fixEntriesFailed,
  fixEntriesSuccessful,
  unknown,
};

// One table row: the case, the raw value that represents it, and its name in code. Raw is an
// integer for some enumerations and a string view for others.
template <class E, class Raw>
struct EnumCase {
  E value;
  Raw raw;
  std::string_view name;
};

// Declared without a definition, so using a lookup on an enumeration that has no table fails to
// compile.
template <class E>
struct EnumTraits;

template <>
struct EnumTraits<EnumerationType> {
  using Raw = int64_t;
  // These raw numbers are what FontModel writes under "style"; changing one would change the
  // meaning of fonts already archived.
  static constexpr std::array<EnumCase<EnumerationType, Raw>, 3> cases{{
      {EnumerationType::bullet, 0, "bullet"},
      {EnumerationType::number, 1, "number"},
      {EnumerationType::nolist, 2, "nolist"},
  }};
};

template <>
struct EnumTraits<EmojiType> {
  using Raw = std::string_view;
  using E = EmojiType;
  // The capitalisation of the raw texts is not uniform: "blow", "laugh", "mindblown" and
  // "pussyhat" are lower case, while the other rows start with a capital. Matching is exact, so
  // "Love" gives love but "love" gives nothing, and "blow" gives blow but "Blow" gives nothing.
  // EntryModel stores these texts under "emoji", so tidying them would lose moods already saved.
  static constexpr std::array<EnumCase<E, Raw>, 28> cases{{
      {E::super, "Super", "super"},
      {E::great, "Great", "great"},
      {E::wow, "Wow", "wow"},
      {E::uhg, "Uhg", "uhg"},
      {E::silly, "Silly", "silly"},
      {E::smart, "Smart", "smart"},
      {E::love, "Love", "love"},
      {E::yes, "Yes", "yes"},
      {E::yawn, "Yawn", "yawn"},
      {E::cool, "Cool", "cool"},
      {E::haha, "Haha", "haha"},
      {E::wink, "Wink", "wink"},
      {E::lost, "Lost", "lost"},
      {E::grrr, "Grrr", "grrr"},
      {E::enlightened, "Enlightened", "enlightened"},
      {E::exploring, "Exploring", "exploring"},
      {E::freezing, "Freezing", "freezing"},
      {E::healthy, "Healthy", "healthy"},
      {E::inspired, "Inspired", "inspired"},
      {E::nasty, "Nasty", "nasty"},
      {E::party, "Party", "party"},
      {E::rich, "Rich", "rich"},
      {E::shhh, "Shhh", "shhh"},
      {E::blow, "blow", "blow"},
      {E::laugh, "laugh", "laugh"},
      {E::mindblown, "mindblown", "mindblown"},
      {E::pussyhat, "pussyhat", "pussyhat"},
      {E::rocking, "Rocking", "rocking"},
  }};
};

template <>
struct EnumTraits<WeatherIcons> {
  using Raw = std::string_view;
  using E = WeatherIcons;
  // Raw text and code name are equal in this table. Note that none is a real case with the raw
  // text "none", distinct from the empty optional that fromRawValue gives for an unknown text.
  static constexpr std::array<EnumCase<E, Raw>, 10> cases{{
      {E::none, "none", "none"},
      {E::pc, "pc", "pc"},
      {E::rain, "rain", "rain"},
      {E::showers, "showers", "showers"},
      {E::snow, "snow", "snow"},
      {E::sunny, "sunny", "sunny"},
      {E::wind, "wind", "wind"},
      {E::windrain, "windrain", "windrain"},
      {E::windsnow, "windsnow", "windsnow"},
      {E::cloudy, "cloudy", "cloudy"},
  }};
};

template <>
struct EnumTraits<WeatherTempType> {
  using Raw = int64_t;
  static constexpr std::array<EnumCase<WeatherTempType, Raw>, 2> cases{{
      {WeatherTempType::celsius, 0, "celsius"},
      {WeatherTempType::fahrenheit, 1, "fahrenheit"},
  }};
};

template <>
struct EnumTraits<LoginType> {
  using Raw = int64_t;
  // The raw values skip 2: apple is 3 although its enumerator has the value 2. A cast would thus
  // give the wrong number, and fromRawValue<LoginType>(2) gives nothing.
  static constexpr std::array<EnumCase<LoginType, Raw>, 3> cases{{
      {LoginType::email, 0, "email"},
      {LoginType::facebook, 1, "facebook"},
      {LoginType::apple, 3, "apple"},
  }};
};

template <>
struct EnumTraits<ImportTypeLegacy> {
  using Raw = int64_t;
  using E = ImportTypeLegacy;
  // Here the raw numbers happen to equal the enumerator positions; the lookups still depend on the
  // table alone.
  static constexpr std::array<EnumCase<E, Raw>, 4> cases{{
      {E::importCompleteByEarlyVersion, 0, "importCompleteByEarlyVersion"},
      {E::importByEarlyVersionTrue, 1, "importByEarlyVersionTrue"},
      {E::needsFixingImportedEntriesByEarlyVersion, 2, "needsFixingImportedEntriesByEarlyVersion"},
      {E::unusedReImport, 3, "unusedReImport"},
  }};
};

template <>
struct EnumTraits<HeartwellImportStatus> {
  using Raw = std::string_view;
  using E = HeartwellImportStatus;
  // One raw text differs from its code name: importSuccessfulConfirmedByUser is stored as
  // "confirmedOk". Looking up the long name as a raw value gives nothing. The unknown case is
  // matched only by the text "unknown"; other unrecognised texts do not fall back to it.
  static constexpr std::array<EnumCase<E, Raw>, 14> cases{{
      {E::newUser, "newUser", "newUser"},
      {E::nilHeartwellUser, "nilHeartwellUser", "nilHeartwellUser"},
      {E::waitingForImport, "waitingForImport", "waitingForImport"},
      {E::showImportOnDemand, "showImportOnDemand", "showImportOnDemand"},
      {E::showFixEntriesASAP, "showFixEntriesASAP", "showFixEntriesASAP"},
      {E::showFixEntriesOnDemand, "showFixEntriesOnDemand", "showFixEntriesOnDemand"},
      {E::importStarted, "importStarted", "importStarted"},
      {E::importFailed, "importFailed", "importFailed"},
      {E::importSuccessful, "importSuccessful", "importSuccessful"},
      {E::importSuccessfulConfirmedByUser, "confirmedOk", "importSuccessfulConfirmedByUser"},
      {E::fixEntriesStarted, "fixEntriesStarted", "fixEntriesStarted"},
      {E::fixEntriesFailed, "fixEntriesFailed", "fixEntriesFailed"},
      {E::fixEntriesSuccessful, "fixEntriesSuccessful", "fixEntriesSuccessful"},
      {E::unknown, "unknown", "unknown"},
  }};
};

// The case of a raw value, or nothing when the raw value belongs to no case. String raw
// values match exactly and case-sensitively.
template <class E>
constexpr std::optional<E> fromRawValue(typename EnumTraits<E>::Raw raw) {
  // A linear scan is enough for tables this small, and being constexpr it can also run at compile
  // time.
  for (const auto& c : EnumTraits<E>::cases) {
    if (c.raw == raw) return c.value;
  }
  return std::nullopt;
}

// The raw value of a case, the reverse of fromRawValue: rawValue(LoginType::apple) gives 3, and
// fromRawValue turns 3 back into apple.
template <class E>
constexpr typename EnumTraits<E>::Raw rawValue(E value) {
  for (const auto& c : EnumTraits<E>::cases) {
    if (c.value == value) return c.raw;
  }
  // Reached only by a value with no row, such as an enumerator added without one. It then takes
  // the first row's raw value, so the result would read back as a different case.
  return EnumTraits<E>::cases[0].raw;
}

// The case's name as written in the code, for diagnostics and JSON.
template <class E>
constexpr std::string_view caseName(E value) {
  for (const auto& c : EnumTraits<E>::cases) {
    if (c.value == value) return c.name;
  }
  // A value with no row gives an empty name.
  return {};
}

}  // namespace hw::models
