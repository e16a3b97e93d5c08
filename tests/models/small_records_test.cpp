/*
 * Covers the smaller archived records, the birthday's date handling, decimal parsing and the
 * enumerations' raw values. Most tests either send a record through writer and reader and compare,
 * or assemble an archive by hand from value recipes and check what the reader makes of unusual
 * forms. Birthdays get the most attention because date, date text and change count depend on each
 * other, and because a date can be stored as text or as older seconds. The final tests call the
 * formatter, the decimal parser and the enumeration lookups directly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "models/archive_test_support.h"
#include "models/birthday_formatter.h"
#include "models/birthday_model.h"
#include "models/calendar_model.h"
#include "models/decimal_text.h"
#include "models/entry_model.h"
#include "models/raw_archive.h"
#include "models/reminder_model.h"
#include "models/user_photo_model.h"

namespace hw::models {
namespace {

using test::RawArchive;
using MakeValue = std::function<plist_t(RawArchive&)>;
using namespace std::chrono;

// The recipe is run by `readRecord` with the archive under construction, so the string is appended
// there and only a reference goes into the record.
MakeValue text(std::string value) {
  return [value](RawArchive& r) { return RawArchive::uid(r.addString(value)); };
}
MakeValue number(int64_t value) {
  return [value](RawArchive& r) { return RawArchive::uid(r.add(RawArchive::integer(value))); };
}
// Puts the number straight into the record's dictionary instead of behind a reference. Readers
// have to accept both, and the calendar test below shows the writer using the direct form.
MakeValue inlineNumber(int64_t value) {
  return [value](RawArchive&) { return RawArchive::integer(value); };
}

// Writes exactly the given keys and adds no uid, so a test for a missing key really sees it
// missing. `className` is the archived name and `T` the type read; the two are passed separately
// and must match.
template <class T>
std::optional<T> readRecord(const std::string& className,
                            const std::vector<std::pair<std::string, MakeValue>>& keys,
                            test::TestEnv& env) {
  RawArchive raw;
  std::vector<std::pair<std::string, plist_t>> fields;
  for (const auto& [key, make] : keys) fields.emplace_back(key, make(raw));
  raw.setRoot(raw.addObject(className, std::move(fields)));
  return test::readRoot<T>(raw.bytes(), env);
}

BirthdayDate millis(int64_t ms) { return BirthdayDate(milliseconds(ms)); }

// The short lists pair a record with its optional values set and one without, since an absent
// value has to come back absent.
TEST(SmallRecordsTest, RoundTrips) {
  test::TestEnv env;
  for (const auto& reminder : {ReminderModel("r", true, 5), ReminderModel("", false)}) {
    EXPECT_EQ(test::roundTrip(reminder, env), reminder);
  }
  for (const auto& calendar : {CalendarModel("c", -9, "https://cal"), CalendarModel("c")}) {
    EXPECT_EQ(test::roundTrip(calendar, env), calendar);
  }
  for (const auto& photo : {UserPhotoModel("a", "u", "gs"), UserPhotoModel("a")}) {
    EXPECT_EQ(test::roundTrip(photo, env), photo);
  }
  QuoteModel quote("q", "text", "author");
  EXPECT_EQ(test::roundTrip(quote, env), quote);
  // Texts keep a NUL character and what follows it.
  QuoteModel withNul(std::string("q\0", 2), std::string("line\0rest", 9), std::string("\0", 1));
  EXPECT_EQ(test::roundTrip(withNul, env), withNul);
  LocationModel location("l", "Park");
  location.foursquareId = "4sq";
  location.isDefault = false;
  EXPECT_EQ(test::roundTrip(location, env), location);  // distance stays absent
  // 12.25 has an exact binary form, so the size can be compared for equality after storage.
  FontModel font("f", 12.25f, EnumerationType::bullet);
  EXPECT_EQ(test::roundTrip(font, env), font);
  EntryItemTextModel textItem("t", "words", -3);
  EXPECT_EQ(test::roundTrip(textItem, env), textItem);
  EntryItemPhotoModel photoItem("p", "https://x/y.jpg");
  photoItem.timespan = 12;
  EXPECT_EQ(test::roundTrip(photoItem, env), photoItem);
  BirthdayModel birthday("b", true);
  // A date before 1970 with a fractional second: -86400123 ms is 1969-12-30T23:59:59.877Z, which
  // goes wrong if the division into seconds and milliseconds rounds toward zero.
  birthday.setDate(millis(-86400123));
  birthday.changeCount = 9;
  EXPECT_EQ(test::roundTrip(birthday, env), birthday);
}

// These flags are stored as text, and only the exact lowercase "true" sets them. Even the number 1
// reads as false. Each case goes through both the reminder and the birthday so the two records
// keep the same rule.
TEST(SmallRecordsTest, TextBooleansAreTrueOnlyForTrue) {
  test::TestEnv env;
  const std::vector<std::pair<std::optional<MakeValue>, bool>> cases = {
      {text("true"), true}, {text("True"), false}, {text("yes"), false},
      {number(1), false},   {std::nullopt, false}, {text("false"), false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::vector<std::pair<std::string, MakeValue>> reminderKeys, birthdayKeys;
    if (cases[i].first) {
      reminderKeys.emplace_back("status", *cases[i].first);
      birthdayKeys.emplace_back("celebrate", *cases[i].first);
    }
    EXPECT_EQ(readRecord<ReminderModel>("ReminderModel", reminderKeys, env)->status,
              cases[i].second)
        << "case " << i;
    EXPECT_EQ(readRecord<BirthdayModel>("BirthdayModel", birthdayKeys, env)->celebrate,
              cases[i].second)
        << "case " << i;
  }
}

// Digits stored as text are not converted. What a missing number becomes depends on the record: a
// reminder's time stays absent, while a calendar's time and a text item's sort index become 0.
TEST(SmallRecordsTest, NumberFieldsAcceptOnlyNumbers) {
  test::TestEnv env;
  EXPECT_EQ(readRecord<ReminderModel>("ReminderModel", {{"timespan", text("5")}}, env)->timespan,
            std::nullopt);
  EXPECT_EQ(readRecord<ReminderModel>("ReminderModel", {{"timespan", number(5)}}, env)->timespan,
            5);
  EXPECT_EQ(readRecord<CalendarModel>("CalendarModel", {}, env)->timespan, 0);
  EXPECT_EQ(
      readRecord<CalendarModel>("CalendarModel", {{"timespan", inlineNumber(-8)}}, env)->timespan,
      -8);
  EXPECT_EQ(readRecord<EntryItemTextModel>("EntryItemTextModel", {}, env)->sortIndex, 0);
  // An integer is accepted for the fractional distance, and a location without a stored default
  // mark counts as default.
  const auto location = readRecord<LocationModel>("LocationModel", {{"distance", number(3)}}, env);
  EXPECT_TRUE(location->isDefault);
  EXPECT_EQ(location->distance, 3.0f);
  const auto font = readRecord<FontModel>("FontModel", {{"style", number(2)}}, env);
  EXPECT_EQ(font->style, EnumerationType::nolist);
  EXPECT_EQ(readRecord<FontModel>("FontModel", {}, env)->style, EnumerationType::number);
  // 5 is no list style and falls back to the same value as a missing key, whereas 2 above is kept.
  EXPECT_EQ(readRecord<FontModel>("FontModel", {{"style", number(5)}}, env)->style,
            EnumerationType::number);
}

// An icon stored as "none" reads as absent, as does a text that matches no icon, such as the
// capitalised "Sunny".
TEST(SmallRecordsTest, WeatherIcon) {
  test::TestEnv env;
  const std::vector<std::pair<std::optional<std::string>, std::optional<WeatherIcons>>> cases = {
      {"cloudy", WeatherIcons::cloudy}, {"pc", WeatherIcons::pc},     {"none", std::nullopt},
      {"Sunny", std::nullopt},          {std::nullopt, std::nullopt},
  };
  for (const auto& [icon, expected] : cases) {
    std::vector<std::pair<std::string, MakeValue>> keys;
    if (icon) keys.emplace_back("icon", text(*icon));
    EXPECT_EQ(readRecord<WeatherModel>("WeatherModel", keys, env)->icon, expected)
        << icon.value_or("-");
  }
  WeatherModel none("w");
  none.icon = WeatherIcons::none;
  EXPECT_EQ(test::roundTrip(none, env)->icon, std::nullopt);
  // The lookup itself does know "none", so turning it into an absent icon is the record's doing,
  // and callers of the lookup still get the enumerator.
  EXPECT_EQ(fromRawValue<WeatherIcons>("none"), WeatherIcons::none);
}

TEST(CalendarModelTest, AbsentUrlIsWrittenAsNull) {
  const auto bytes = KeyedArchiver::archivedData(CalendarModel("c", 1));
  plist_t archive = nullptr;
  plist_from_memory(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<uint32_t>(bytes.size()), &archive);
  // Index 1 relies on the writer placing the root object directly after the null entry.
  plist_t root = plist_array_get_item(plist_dict_get_item(archive, "$objects"), 1);
  // Starts at a value other than the expected 0, so the check passes only if a reference was
  // really read from the archive.
  uint64_t url = 99;
  plist_get_uid_val(plist_dict_get_item(root, "url"), &url);
  EXPECT_EQ(url, 0u);
  // The number sits in the record itself; a reference here would have a different node type.
  EXPECT_EQ(plist_get_node_type(plist_dict_get_item(root, "timespan")), PLIST_UINT);
  plist_free(archive);
}

// Supplies the uid for each birthday so the tests list just the keys they are about.
struct BirthdayArchiveTest : ::testing::Test {
  std::optional<BirthdayModel> read(const std::vector<std::pair<std::string, MakeValue>>& keys) {
    auto withUid = keys;
    withUid.insert(withUid.begin(), {"uid", text("b")});
    return readRecord<BirthdayModel>("BirthdayModel", withUid, env);
  }
  test::TestEnv env;
};

// A stored date text gives both the date and the text. One day after the epoch is 86400000 ms, and
// a date without a stored count gets the count 0.
TEST_F(BirthdayArchiveTest, DateText) {
  auto birthday = read({{"date", text("1970-01-02T00:00:00.000Z")}});
  ASSERT_TRUE(birthday);
  EXPECT_EQ(birthday->date(), millis(86400000));
  EXPECT_EQ(birthday->dateString(), "1970-01-02T00:00:00.000Z");
  EXPECT_EQ(birthday->changeCount, 0);

  birthday = read({{"date", text("1999-12-31T23:59:59.999Z")}, {"changeCount", inlineNumber(6)}});
  // One millisecond before 2000 begins at 946684800000, so a lost or rounded fraction would show.
  EXPECT_EQ(birthday->date(), millis(946684799999));
  EXPECT_EQ(birthday->changeCount, 6);
  EXPECT_TRUE(env.console.lines().empty());
}

// The text needs milliseconds, a literal Z, a real month and nothing after it. A text that fails
// takes the date, the date text and the change count with it, although 3 was stored, but the uid
// and the celebrate flag remain.
TEST_F(BirthdayArchiveTest, UnreadableDateTextIsReported) {
  for (const std::string bad :
       {"1970-01-02T00:00:00Z", "1970-01-02T00:00:00.000+00:00", "1970-01-02", "",
        "1970-01-02T00:00:00.000Zjunk", "1970-13-02T00:00:00.000Z"}) {
    // The check below compares the entire console output, so lines from the previous text must be
    // gone.
    env.console.clear();
    const auto birthday =
        read({{"date", text(bad)}, {"changeCount", inlineNumber(3)}, {"celebrate", text("true")}});
    ASSERT_TRUE(birthday) << bad;
    EXPECT_FALSE(birthday->date()) << bad;
    EXPECT_FALSE(birthday->dateString()) << bad;
    EXPECT_FALSE(birthday->changeCount) << bad;
    EXPECT_TRUE(birthday->celebrate);
    EXPECT_EQ(birthday->uid, "b");
    EXPECT_EQ(env.console.lines(),
              std::vector<std::string>{"ERROR: Cannot deserialize date: " + bad});
  }
}

// Older archives hold seconds under "timespan" and are converted to milliseconds, so 86400 becomes
// 86400000. Zero is a real date, not a missing one. The date text is made from the converted
// value, and a stored change count is ignored in favour of 0.
TEST_F(BirthdayArchiveTest, OlderTimespanForm) {
  auto birthday = read({{"timespan", number(0)}, {"changeCount", inlineNumber(3)}});
  EXPECT_EQ(birthday->date(), millis(0));
  EXPECT_EQ(birthday->dateString(), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(birthday->changeCount, 0);
  EXPECT_EQ(read({{"timespan", number(86400)}})->date(), millis(86400000));
  // A number under "date" counts as no date; "timespan" decides.
  EXPECT_EQ(read({{"date", number(5)}, {"timespan", number(1)}})->date(), millis(1000));
  // Neither: nothing, even with a change count.
  birthday = read({{"changeCount", inlineNumber(3)}, {"timespan", text("5")}});
  EXPECT_FALSE(birthday->date());
  EXPECT_FALSE(birthday->dateString());
  EXPECT_FALSE(birthday->changeCount);
  // Seconds that no millisecond clock can hold give no date rather than a wrong one.
  EXPECT_FALSE(read({{"timespan", number(INT64_MAX)}})->date());
  // Unlike a bad date text, an unusable "timespan" is passed over without a message, including the
  // one too large to convert.
  EXPECT_TRUE(env.console.lines().empty());
}

// Walks one birthday through its states in order; each step builds on what the previous one left
// set.
TEST(BirthdayModelTest, WritingTheDate) {
  test::TestEnv env;
  BirthdayModel birthday("b");
  birthday.changeCount = 5;
  birthday.setDateString("kept only with a date");
  // No date: only "uid" and "celebrate" are written, and nothing comes back.
  auto read = test::roundTrip(birthday, env);
  EXPECT_FALSE(read->date());
  EXPECT_FALSE(read->dateString());
  EXPECT_FALSE(read->changeCount);

  birthday.setDate(millis(1500));
  // Setting a date replaces the earlier custom text with the formatter's own.
  EXPECT_EQ(birthday.dateString(), "1970-01-01T00:00:01.500Z");
  birthday.changeCount.reset();
  read = test::roundTrip(birthday, env);
  // With a date present, an absent count comes back as 0, so this is one value a round trip does
  // change.
  EXPECT_EQ(read->changeCount, 0);

  // A text other than the formatter's is what is written and read back.
  birthday.setDateString("2000-01-01T00:00:00.000Z");
  read = test::roundTrip(birthday, env);
  EXPECT_EQ(read->dateString(), "2000-01-01T00:00:00.000Z");
  // The date read back comes from the stored text, not from the 1500 ms set earlier.
  EXPECT_EQ(read->date(), millis(946684800000));

  // Clearing the date clears its text too, so no text outlives the date it belongs to.
  birthday.setDate(std::nullopt);
  EXPECT_FALSE(birthday.dateString());
}

// Both threads fetch the shared formatter themselves and use it at the same time, one formatting
// and the other also parsing. Each writes only its own array slots, so the results need no lock
// and are read after both joins.
TEST(BirthdayFormatterTest, OneInstanceAcrossThreads) {
  const BirthdayFormatter* seen[2] = {};
  std::string texts[2];
  std::thread a([&] {
    seen[0] = &BirthdayFormatter::shared();
    for (int i = 0; i < 200; ++i) texts[0] = seen[0]->format(millis(i * 1000));
  });
  std::thread b([&] {
    seen[1] = &BirthdayFormatter::shared();
    for (int i = 0; i < 200; ++i) {
      texts[1] = seen[1]->format(*seen[1]->parse("2020-02-29T12:34:56.789Z"));
    }
  });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
  // The last pass formats 199 × 1000 ms, which is 3 minutes and 19 seconds.
  EXPECT_EQ(texts[0], "1970-01-01T00:03:19.000Z");
  EXPECT_EQ(texts[1], "2020-02-29T12:34:56.789Z");
}

// One optional sign and then ASCII digits must fill the whole text, so spaces, exponents and
// digits of other scripts are refused while leading zeros are fine. The range is uneven:
// 9223372036854775808 is accepted only with a minus sign, so a parser that reads the positive
// number first and negates it later would fail.
TEST(DecimalTextTest, ParsesOnlyPlainDecimals) {
  const std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
      {"0", 0},
      {"-0", 0},
      {"+42", 42},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"+-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1e2", std::nullopt},
      {"٣", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parseDecimalText(text), expected) << text;
  // The minimum has no positive counterpart in 64 bits, so formatting must not simply negate it.
  EXPECT_EQ(decimalText(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(decimalText(17), "17");
}

// Raw values are what archives contain, so changing one makes stored data unreadable. They are
// case-sensitive and need not match the enumerator's name, as with "Shhh" and "confirmedOk", and
// login types skip 2.
TEST(EnumerationsTest, RawValues) {
  EXPECT_EQ(fromRawValue<EmojiType>("Shhh"), EmojiType::shhh);
  EXPECT_EQ(fromRawValue<EmojiType>("laugh"), EmojiType::laugh);
  EXPECT_EQ(fromRawValue<EmojiType>("Laugh"), std::nullopt);
  EXPECT_EQ(rawValue(EmojiType::pussyhat), "pussyhat");
  EXPECT_EQ(rawValue(HeartwellImportStatus::importSuccessfulConfirmedByUser), "confirmedOk");
  EXPECT_EQ(fromRawValue<LoginType>(2), std::nullopt);
  EXPECT_EQ(rawValue(LoginType::apple), 3);
  EXPECT_EQ(fromRawValue<ImportTypeLegacy>(3), ImportTypeLegacy::unusedReImport);
  // Every case round-trips through its raw value.
  for (const auto& c : EnumTraits<EmojiType>::cases)
    EXPECT_EQ(fromRawValue<EmojiType>(c.raw), c.value);
  // Going through the table also catches two enumerators sharing one raw value, since the lookup
  // can return only one of them.
  for (const auto& c : EnumTraits<HeartwellImportStatus>::cases) {
    EXPECT_EQ(fromRawValue<HeartwellImportStatus>(c.raw), c.value);
  }
}

}  // namespace
}  // namespace hw::models
