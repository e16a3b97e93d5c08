/*
 * Checks how an EntryModel is read when its fields are missing, malformed or of another class, and
 * that a filled one survives writing and reading. Hand-built archives are decoded under a clock
 * the fixture has set, because an entry without a usable time takes the current one. Tests that
 * run through a table of cases build a new RawArchive for each case, since an archive has one
 * root. The last two tests need no fixture: they cover the round trip and the debug text.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "models/archive_test_support.h"
#include "models/entry_model.h"
#include "models/raw_archive.h"

namespace hw::models {
namespace {

using test::RawArchive;

// In UTC this is 2023-11-14 22:13:20, the date that the debug text test also expects.
constexpr int64_t kNow = 1'700'000'000;

struct EntryArchiveTest : ::testing::Test {
  EntryArchiveTest() {
    // The extra 900 milliseconds tell truncation from rounding: a rounded time would be kNow + 1.
    env.clock.set(env::Instant(std::chrono::seconds(kNow) + std::chrono::milliseconds(900)));
  }

  // An entry object with "uid" and the given extra keys as its root.
  std::optional<EntryModel> read(std::vector<std::pair<std::string, plist_t>> fields) {
    // References in the given fields are indexes into raw, so a test must add those objects to
    // this same raw before calling read.
    fields.insert(fields.begin(), {"uid", RawArchive::uid(raw.addString("e1"))});
    raw.setRoot(raw.addObject("EntryModel", std::move(fields)));
    return test::readRoot<EntryModel>(raw.bytes(), env);
  }

  test::TestEnv env;
  RawArchive raw;
};

TEST_F(EntryArchiveTest, OnlyUidGivesDefaults) {
  const auto entry = read({});
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->uid, "e1");
  EXPECT_EQ(entry->timespan, kNow);  // whole seconds, truncated
  EXPECT_FALSE(entry->emoji);
  EXPECT_FALSE(entry->location || entry->font || entry->weather || entry->quote);
  EXPECT_TRUE(entry->texts.empty());
  EXPECT_TRUE(entry->photos.empty());
}

TEST_F(EntryArchiveTest, TimespanIsReadFromDecimalTextOnly) {
  // The value is a function because a reference is valid only in the archive that holds its
  // object, and each case gets its own archive.
  struct Case {
    std::string name;
    std::function<plist_t(RawArchive&)> value;
    int64_t expected;
  };
  // Plain decimal digits with an optional sign are accepted. Numbers, whether referenced or in
  // place, an exponent form and null all fall back to the clock rather than to 0 or 100.
  const std::vector<Case> cases = {
      {"text 100", [](RawArchive& r) { return RawArchive::uid(r.addString("100")); }, 100},
      {"text -5", [](RawArchive& r) { return RawArchive::uid(r.addString("-5")); }, -5},
      {"text +7", [](RawArchive& r) { return RawArchive::uid(r.addString("+7")); }, 7},
      {"number 100", [](RawArchive& r) { return RawArchive::uid(r.add(RawArchive::integer(100))); },
       kNow},
      {"inline number", [](RawArchive&) { return RawArchive::integer(100); }, kNow},
      {"text 1e2", [](RawArchive& r) { return RawArchive::uid(r.addString("1e2")); }, kNow},
      {"null", [](RawArchive&) { return RawArchive::uid(0); }, kNow},
  };
  for (const auto& c : cases) {
    RawArchive fresh;
    const auto value = c.value(fresh);
    const auto uid = fresh.addString("e");
    fresh.setRoot(
        fresh.addObject("EntryModel", {{"uid", RawArchive::uid(uid)}, {"timespan", value}}));
    const auto entry = test::readRoot<EntryModel>(fresh.bytes(), env);
    ASSERT_TRUE(entry) << c.name;
    EXPECT_EQ(entry->timespan, c.expected) << c.name;
  }
}

TEST_F(EntryArchiveTest, EmojiMatchesRawValuesExactly) {
  // The raw values differ in their capitals, "Super" but "blow", so a comparison that ignored case
  // would wrongly accept "super" and "Blow". Empty text matches none and gives no emoji.
  const std::vector<std::pair<std::string, std::optional<EmojiType>>> cases = {
      {"Super", EmojiType::super},
      {"super", std::nullopt},
      {"blow", EmojiType::blow},
      {"Blow", std::nullopt},
      {"mindblown", EmojiType::mindblown},
      {"Rocking", EmojiType::rocking},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    RawArchive fresh;
    const auto uid = fresh.addString("e");
    const auto emoji = fresh.addString(text);
    fresh.setRoot(fresh.addObject(
        "EntryModel", {{"uid", RawArchive::uid(uid)}, {"emoji", RawArchive::uid(emoji)}}));
    const auto entry = test::readRoot<EntryModel>(fresh.bytes(), env);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->emoji, expected) << text;
  }
}

TEST_F(EntryArchiveTest, ListWithAnElementOfAnotherClassIsEmpty) {
  const auto t1 =
      raw.addObject("EntryItemTextModel", {{"uid", RawArchive::uid(raw.addString("t1"))}});
  const auto t2 =
      raw.addObject("EntryItemTextModel", {{"uid", RawArchive::uid(raw.addString("t2"))}});
  const auto p1 =
      raw.addObject("EntryItemPhotoModel", {{"uid", RawArchive::uid(raw.addString("p1"))}});
  // One photo among the texts empties the whole list: t1 and t2 are dropped with it instead of
  // being kept. The same p1 is read normally from the photos, so its class is the reason and not a
  // broken object.
  const auto mixed = raw.addArray({t1, t2, p1});
  const auto photos = raw.addArray({p1});
  const auto entry = read({{"texts", RawArchive::uid(mixed)}, {"photos", RawArchive::uid(photos)}});
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->texts.empty());
  ASSERT_EQ(entry->photos.size(), 1u);
  EXPECT_EQ(entry->photos[0].uid, "p1");
}

TEST_F(EntryArchiveTest, AttachmentOfAnotherClassIsAbsent) {
  // One object under two keys: refused as a location and accepted as a quote, which shows that the
  // field's expected class decides.
  const auto quote = raw.addObject("QuoteModel", {{"uid", RawArchive::uid(raw.addString("q"))}});
  const auto entry =
      read({{"location", RawArchive::uid(quote)}, {"quote", RawArchive::uid(quote)}});
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->location);
  ASSERT_TRUE(entry->quote);
  EXPECT_EQ(entry->quote->uid, "q");
}

TEST(EntryModelTest, RoundTripKeepsEveryField) {
  test::TestEnv env;
  EntryModel entry("e1", -1234567890);
  entry.emoji = EmojiType::pussyhat;
  entry.location = LocationModel("l1", "Home");
  entry.location->foursquareId = "4sq";
  entry.location->isDefault = false;
  entry.font = FontModel("f1", 14.5f, EnumerationType::nolist);
  entry.weather = WeatherModel("w1");
  // Three different values, so that fields swapped in writing or reading would show. All are exact
  // in binary, which allows comparison by equality.
  entry.weather->kelvin = 1.5;
  entry.weather->fahrenheit = 2.5;
  entry.weather->celsius = 3.5;
  entry.weather->icon = WeatherIcons::cloudy;
  entry.quote = QuoteModel("q1", "Quote", "Author");
  // Deliberately not in order of uid or number, so that any sorting on the way would show.
  entry.texts = {EntryItemTextModel("t2", "second", 2), EntryItemTextModel("t1", "first", 1)};
  entry.photos = {EntryItemPhotoModel("p1", "https://x/a.jpg"),
                  EntryItemPhotoModel("p2", "https://x/b.png")};
  entry.photos[0].gs = "gs://bucket/a.jpg";
  entry.photos[1].timespan = 42;
  EXPECT_EQ(test::roundTrip(entry, env), entry);

  // An empty uid and a time of 0 are real values and must not be taken for absent ones.
  EntryModel bare("", 0);
  EXPECT_EQ(test::roundTrip(bare, env), bare);
}

TEST(EntryModelTest, DebugDescription) {
  EntryModel entry("abc", 0);
  EXPECT_EQ(entry.debugDescription(), "EntryModel abc 1970-01-01 00:00:00 +0000 photos=[]");
  // Only the last part of each path is printed, in list order.
  entry.photos = {EntryItemPhotoModel("p1", "https://h/x/a.jpg"),
                  EntryItemPhotoModel("p2", "https://h/b.png")};
  EXPECT_EQ(entry.debugDescription(),
            "EntryModel abc 1970-01-01 00:00:00 +0000 photos=[\"a.jpg\", \"b.png\"]");

  entry.timespan = 1'700'000'000;
  // A trailing slash is ignored, and the quote and backslash in the name are escaped. A text
  // without a slash is printed whole.
  entry.photos = {EntryItemPhotoModel("p", "dir/name\"q\\.jpg/"),
                  EntryItemPhotoModel("p", "plain")};
  EXPECT_EQ(entry.debugDescription(),
            "EntryModel abc 2023-11-14 22:13:20 +0000 photos=[\"name\\\"q\\\\.jpg\", \"plain\"]");
  // One second before the epoch must fall on the previous day, so the split into days and seconds
  // has to round down, not towards zero.
  entry.timespan = -1;
  entry.photos.clear();
  EXPECT_EQ(entry.debugDescription(), "EntryModel abc 1969-12-31 23:59:59 +0000 photos=[]");
}

}  // namespace
}  // namespace hw::models
