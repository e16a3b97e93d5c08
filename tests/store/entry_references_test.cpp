/*
 * Checks how entry references and calendar entries are built from plist dictionaries, compared,
 * hashed, grouped by day and printed, and how two caches read them back from a stored suite. The
 * plain tests build PlistValue trees in memory and call the types directly. The DayReaders tests
 * write libplist trees to a suite file through the fixture and read the same keys with
 * SharedEntriesCache and CalendarCache, once from a binary file and once from XML. Both caches
 * share one key per user and day, so these tests also pin down which records each of them skips.
 */
#include "store/entry_references.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "store/entry_caches.h"
#include "store/store_fixture.h"
#include "support/numbered.h"

namespace hw::store {
namespace {

using plist::PlistDictionary;
using plist::PlistValue;
using test::pArray;
using test::pDict;
using test::pInt;
using test::PlistForm;
using test::pReal;
using test::pText;

// Written as {{year, month}, day}, while the stored text puts the day first: "day_7.3_2021" is day
// 7, month 3, year 2021.
const CalendarDay kMarch7{{2021, 3}, 7};

PlistValue text(const char* s) { return PlistValue::string(s); }
PlistValue list(std::initializer_list<PlistValue> items) { return PlistValue::array(items); }
PlistDictionary dict(std::vector<PlistDictionary::Item> items) {
  return PlistDictionary(std::move(items));
}

// Only day and uid are required: without a day text carrying the "day_" marker, or with a missing,
// empty or non-text uid, there is no reference at all. The other fields fall back to 0 or an empty
// list. A list under "urls" wins over "url" even when it is empty, but a single non-text item
// disqualifies the whole list and "url" is used instead. A whole real such as 3.0 counts as the
// number 3, whereas the text "2" gives 0.
TEST(EntryCachedReferenceTest, FromDictionary) {
  struct Case {
    const char* name;
    PlistDictionary input;
    std::optional<EntryCachedReference> expected;  // compared field by field
  };
  const Case cases[] = {
      {"everything",
       dict({{"day", text("day_7.3_2021")},
             {"uid", text("e1")},
             {"texts", PlistValue::integer(2)},
             {"urls", list({text("u1"), text("u2")})}}),
       EntryCachedReference{kMarch7, "e1", 2, {"u1", "u2"}}},
      {"single url",
       dict({{"day", text("day_7.3_2021")}, {"uid", text("e1")}, {"url", text("u1")}}),
       EntryCachedReference{kMarch7, "e1", 0, {"u1"}}},
      {"urls with a number fall back to url",
       dict({{"day", text("day_7.3_2021")},
             {"uid", text("e1")},
             {"url", text("u1")},
             {"urls", list({text("u2"), PlistValue::integer(3)})}}),
       EntryCachedReference{kMarch7, "e1", 0, {"u1"}}},
      {"urls win over url",
       dict({{"day", text("day_7.3_2021")},
             {"uid", text("e1")},
             {"url", text("u1")},
             {"urls", list({})}}),
       EntryCachedReference{kMarch7, "e1", 0, {}}},
      {"no photos", dict({{"day", text("day_7.3_2021")}, {"uid", text("e1")}}),
       EntryCachedReference{kMarch7, "e1", 0, {}}},
      {"texts of the wrong kind",
       dict({{"day", text("day_7.3_2021")}, {"uid", text("e1")}, {"texts", text("2")}}),
       EntryCachedReference{kMarch7, "e1", 0, {}}},
      {"texts as a whole real",
       dict({{"day", text("day_7.3_2021")}, {"uid", text("e1")}, {"texts", PlistValue::real(3)}}),
       EntryCachedReference{kMarch7, "e1", 3, {}}},
      {"url of the wrong kind",
       dict({{"day", text("day_7.3_2021")}, {"uid", text("e1")}, {"url", PlistValue::integer(1)}}),
       EntryCachedReference{kMarch7, "e1", 0, {}}},
      {"empty uid", dict({{"day", text("day_7.3_2021")}, {"uid", text("")}}), std::nullopt},
      {"uid not a text", dict({{"day", text("day_7.3_2021")}, {"uid", PlistValue::integer(1)}}),
       std::nullopt},
      {"missing day", dict({{"uid", text("e1")}}), std::nullopt},
      {"day without day_", dict({{"day", text("7.3_2021")}, {"uid", text("e1")}}), std::nullopt},
      {"day not a text", dict({{"day", PlistValue::integer(7)}, {"uid", text("e1")}}),
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = EntryCachedReference::fromDictionary(c.input);
    // This has to be an ASSERT: the comparisons below dereference both optionals, so a mismatch
    // must end the test here.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    // The fields are compared one at a time because == on references looks at the uid alone and
    // would let a wrong day, count or url list pass.
    EXPECT_EQ(got->day, c.expected->day);
    EXPECT_EQ(got->uid, c.expected->uid);
    EXPECT_EQ(got->textEntriesCount, c.expected->textEntriesCount);
    EXPECT_EQ(got->imageUrls, c.expected->imageUrls);
  }
}

// References a and b differ in day, text count and urls but share "e1", so the set keeps two of
// the three. The hash must depend on nothing beyond the uid, or equal references could land in
// different buckets and both be kept.
TEST(EntryCachedReferenceTest, EqualAndHashedByUidAlone) {
  const EntryCachedReference a{kMarch7, "e1", 1, {"u"}};
  const EntryCachedReference b{{{2022, 1}, 1}, "e1", 5, {}};
  const EntryCachedReference c{kMarch7, "e2", 1, {"u"}};
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  const std::unordered_set<EntryCachedReference> set{a, b, c};
  EXPECT_EQ(set.size(), 2u);
}

// Grouping goes from month to day to a list of entries. Within a day the input order is kept and a
// repeated uid is dropped, so the five references below become a and c on March 7, b on March 8
// and d on April 1.
TEST(EntryCachedReferenceTest, FilteredByDayMonth) {
  const CalendarDay march8{{2021, 3}, 8};
  const CalendarDay april1{{2021, 4}, 1};
  const std::vector<EntryCachedReference> refs{{kMarch7, "a", 0, {}},
                                               {march8, "b", 0, {}},
                                               {kMarch7, "c", 0, {}},
                                               {april1, "d", 0, {}},
                                               {kMarch7, "a", 9, {}}};
  const auto grouped = EntryCachedReference::filteredEntriesByDayMonth(refs);
  ASSERT_EQ(grouped.size(), 2u);
  const auto& march = grouped.at({2021, 3});
  ASSERT_EQ(march.size(), 2u);
  const auto& day7 = march.at(kMarch7);
  ASSERT_EQ(day7.size(), 2u);  // the second "a" is the same entry
  EXPECT_EQ(day7[0].uid, "a");
  // The first occurrence wins: the later "a" carries a count of 9, and seeing 0 here proves it did
  // not replace the earlier one.
  EXPECT_EQ(day7[0].textEntriesCount, 0);
  EXPECT_EQ(day7[1].uid, "c");
  EXPECT_EQ(march.at(march8).size(), 1u);
  EXPECT_EQ(grouped.at({2021, 4}).at(april1)[0].uid, "d");
  EXPECT_TRUE(EntryCachedReference::filteredEntriesByDayMonth({}).empty());
}

TEST(EntryCachedReferenceTest, GroupingNodesHoldAMonthsDaysAndADaysEntries) {
  MonthNode march;
  march.days[kMarch7].entries.push_back({kMarch7, "a", 0, {}});
  march.days[kMarch7].entries.push_back({kMarch7, "b", 0, {}});
  // The subscript alone inserts the day with an empty node, which is why two days are counted
  // although only one has entries.
  march.days[{{2021, 3}, 8}];
  ASSERT_EQ(march.days.size(), 2u);
  EXPECT_EQ(march.days.at(kMarch7).entries.size(), 2u);
  EXPECT_EQ(march.days.at(kMarch7).entries[1].uid, "b");
  EXPECT_TRUE(march.days.at({{2021, 3}, 8}).entries.empty());
  EXPECT_TRUE(DayNode{}.entries.empty());
}

// A calendar entry is identified by uid and url together; other keys such as timespan do not take
// part. A url that is not a text counts as missing, in the same way as a missing uid counts as
// empty.
TEST(CalendarEntryTest, EqualityAndHash) {
  const CalendarEntry withUrl(dict({{"uid", text("e1")}, {"url", text("u1")}}));
  const CalendarEntry sameUrl(
      dict({{"uid", text("e1")}, {"url", text("u1")}, {"timespan", PlistValue::integer(5)}}));
  const CalendarEntry noUrl(dict({{"uid", text("e1")}}));
  const CalendarEntry urlNotText(dict({{"uid", text("e1")}, {"url", PlistValue::integer(1)}}));
  const CalendarEntry otherUid(dict({{"uid", text("e2")}, {"url", text("u1")}}));
  const CalendarEntry noUid(dict({{"url", text("u1")}}));
  const CalendarEntry emptyUid(dict({{"uid", text("")}, {"url", text("u1")}}));
  EXPECT_EQ(withUrl, sameUrl);
  EXPECT_EQ(withUrl.hashValue, sameUrl.hashValue);
  EXPECT_NE(withUrl, noUrl);
  EXPECT_EQ(noUrl, urlNotText);
  EXPECT_NE(withUrl, otherUid);
  EXPECT_EQ(noUid, emptyUid);  // a missing uid counts as the empty text
  // The hash is taken over uid and url joined without a separator, "e1" + "u1" giving "e1u1", and
  // a missing url adds nothing. The expected value is computed with std::hash instead of being
  // written out, since the standard leaves the actual numbers to the library.
  EXPECT_EQ(withUrl.hashValue, static_cast<int64_t>(std::hash<std::string>{}("e1u1")));
  EXPECT_EQ(noUrl.hashValue, static_cast<int64_t>(std::hash<std::string>{}("e1")));
}

// The text holds the uid, the timespan as seconds since 1970 in UTC, and the last path component
// of the url. 1615118400 is 18693 days and 12 hours, hence noon on 2021-03-07. A missing timespan
// prints as second 0, a negative one reaches back before 1970, and a trailing slash does not hide
// the file name. A missing url prints "(nil)", while an empty one prints nothing after "url=". The
// INT64_MAX case needs a year that does not fit in 32 bits.
TEST(CalendarEntryTest, TextForm) {
  struct Case {
    PlistDictionary input;
    const char* expected;
  };
  const Case cases[] = {
      {dict(
           {{"uid", text("e1")}, {"timespan", PlistValue::integer(0)}, {"url", text("a/b/c.jpg")}}),
       "Calendar CalendarEntry e1 1970-01-01 00:00:00 +0000\nurl=c.jpg"},
      {dict({{"uid", text("e2")}, {"timespan", PlistValue::integer(1615118400)}}),
       "Calendar CalendarEntry e2 2021-03-07 12:00:00 +0000\nurl=(nil)"},
      {dict({{"uid", text("e3")},
             {"timespan", PlistValue::integer(-1)},
             {"url", text("http://127.0.0.1/photos/x.jpg/")}}),
       "Calendar CalendarEntry e3 1969-12-31 23:59:59 +0000\nurl=x.jpg"},
      {dict({{"url", text("plain")}}),
       "Calendar CalendarEntry  1970-01-01 00:00:00 +0000\nurl=plain"},
      {dict({{"uid", text("e4")}, {"timespan", PlistValue::integer(INT64_MAX)}, {"url", text("")}}),
       "Calendar CalendarEntry e4 292277026596-12-04 15:30:07 +0000\nurl="},
  };
  for (const Case& c : cases) EXPECT_EQ(CalendarEntry(c.input).debugDescription(), c.expected);
}

class DayReaders : public test::StoreFixture {};

// The day inside the record is fixed at March 7, whatever key the record is stored under. It has
// no timespan, so CalendarCache passes over it.
plist_t sharedEntry(const char* uid) {
  return pDict(
      {{"day", pText("day_7.3_2021")}, {"uid", pText(uid)}, {"urls", pArray({pText("p")})}});
}
// The counterpart to sharedEntry: a timespan but no day, so SharedEntriesCache passes over it.
plist_t calendarRecord(const char* uid) {
  return pDict({{"uid", pText(uid)}, {"timespan", pInt(1615118400)}, {"url", pText("q")}});
}

// Both caches read the same "u.day_..." arrays and drop the items they cannot use without giving
// up on the rest. On March 7 the shared cache keeps s1, the calendar keeps c1, and the bare number
// 5 reaches neither.
TEST_P(DayReaders, EachCacheReadsItsOwnShape) {
  write(pDict({
      {"u.day_7.3_2021", pArray({sharedEntry("s1"), pInt(5), calendarRecord("c1")})},
      {"u.day_8.3_2021", pArray({})},
      {"u.day_9.3_2021", pDict({{"day", pText("day_9.3_2021")}})},
      {"u.day_10.3_2021", pArray({pDict({{"uid", pText("c2")}, {"timespan", pReal(1.5)}}),
                                  pDict({{"uid", pInt(3)}, {"timespan", pInt(0)}}),
                                  pDict({{"uid", pText("c3")}, {"timespan", pReal(7.0)}}),
                                  // A shared entry stored under another day keeps its own day.
                                  pDict({{"day", pText("day_1.1_2020")}, {"uid", pText("s2")}})})},
  }));
  const SharedEntriesCache entries("u", data);
  const CalendarCache calendar("u", data);

  const auto shared = entries.entriesForDay(kMarch7);
  ASSERT_TRUE(shared);
  ASSERT_EQ(shared->size(), 1u);
  EXPECT_EQ((*shared)[0].uid, "s1");
  const auto records = calendar.entriesForDay(kMarch7);
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 1u);
  EXPECT_EQ(records->front().uid(), "c1");
  EXPECT_EQ(*records->front().databaseRep.find("timespan"), PlistValue::integer(1615118400));

  const CalendarDay march8{{2021, 3}, 8}, march9{{2021, 3}, 9}, march10{{2021, 3}, 10};
  // An empty array gives a present but empty result. A value of another kind, or a missing key,
  // gives no result, so callers can tell "nothing on that day" from "not stored".
  EXPECT_EQ(entries.entriesForDay(march8), std::vector<EntryCachedReference>{});
  EXPECT_EQ(calendar.entriesForDay(march8)->size(), 0u);
  EXPECT_FALSE(entries.entriesForDay(march9));  // not an array
  EXPECT_FALSE(calendar.entriesForDay(march9));
  EXPECT_FALSE(entries.entriesForDay({{2021, 3}, 11}));
  EXPECT_FALSE(calendar.entriesForDay({{2021, 3}, 11}));

  const auto mixed = calendar.entriesForDay(march10);
  // Of the four items, c2 falls out for its fractional timespan 1.5, the second for its numeric
  // uid and s2 for having no timespan. The whole real 7.0 is accepted, which leaves c3.
  ASSERT_EQ(mixed->size(), 1u);
  EXPECT_EQ(mixed->front().uid(), "c3");
  const auto moved = entries.entriesForDay(march10);
  ASSERT_EQ(moved->size(), 1u);
  // The day comes from the record, 2020-01-01, and not from the March 10 key it was found under.
  EXPECT_EQ((*moved)[0].day, (CalendarDay{{2020, 1}, 1}));
}

// One instance is asked before and after the file is replaced, so a cache that remembered its day
// lists would still report one entry. This differs from the image counts, which an instance keeps
// after reading them.
TEST_P(DayReaders, ReadsTheStoreAfresh) {
  write(pDict({{"u.day_7.3_2021", pArray({sharedEntry("s1")})}}));
  const SharedEntriesCache entries("u", data);
  EXPECT_EQ(entries.entriesForDay(kMarch7)->size(), 1u);
  write(pDict({{"u.day_7.3_2021", pArray({sharedEntry("s1"), sharedEntry("s2")})}}));
  EXPECT_EQ(entries.entriesForDay(kMarch7)->size(), 2u);
}

TEST_P(DayReaders, LargeAndOddValuesAreSafe) {
  plist_t many = plist_new_array();
  // Numbering gives the entries different uids, so the expected 5000 does not depend on how a
  // repeated uid within a day is treated.
  for (int i = 0; i < 5000; ++i)
    plist_array_append_item(many, sharedEntry(test::numbered("e", i).c_str()));
  // 1 << 20 is 1048576 characters. The text serves as uid and url, whose length must survive the
  // round trip, and as a key in the image counts, where it is no day key and is therefore left
  // out.
  const std::string longText(1 << 20, 'x');
  write(pDict({{"u.day_7.3_2021", many},
               {"u.day_8.3_2021", pArray({pDict({{"day", pText("day_8.3_2021")},
                                                 {"uid", pText(longText)},
                                                 {"url", pText(longText)}})})},
               {"u.numberOfImagesByDay", pDict({{longText.c_str(), pInt(1)}})}}));
  const SharedEntriesCache entries("u", data);
  EXPECT_EQ(entries.entriesForDay(kMarch7)->size(), 5000u);
  EXPECT_EQ(entries.entriesForDay({{2021, 3}, 8})->at(0).uid.size(), longText.size());
  EXPECT_TRUE(entries.numberOfImagesByDay().empty());
}

INSTANTIATE_TEST_SUITE_P(Forms, DayReaders, ::testing::Values(PlistForm::binary, PlistForm::xml),
                         test::formParamName);

}  // namespace
}  // namespace hw::store
