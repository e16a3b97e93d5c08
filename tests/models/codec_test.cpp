/*
 * Checks the keyed-archive writer and reader against libplist and against each other. Archives
 * come from two sources: KeyedArchiver, whose bytes are parsed with libplist alone to pin the
 * layout, and RawArchive, which builds an object table by hand so that a test chooses each stored
 * value. On the reading side an archive is opened over a TestEnv, its root is decoded to an
 * ArchiveValue, and that is either inspected directly or turned into a record. Throughout, a
 * reference is an index into the "$objects" array, so following one means reading its number and
 * fetching that element.
 */
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <string>

#include "models/archive_test_support.h"
#include "models/archive_value.h"
#include "models/entry_model.h"
#include "models/keyed_archiver.h"
#include "models/keyed_unarchiver.h"
#include "models/profile_model.h"
#include "models/raw_archive.h"

namespace hw::models {
namespace {

using test::RawArchive;

// libplist's own reading of our writer's output.
struct PlistFree {
  // Frees the whole tree below the node. Nodes fetched from a dictionary or array are borrowed
  // from it, so they must not be used after the owning PlistPtr is gone, nor freed on their own.
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

PlistPtr parse(const std::vector<uint8_t>& bytes) {
  // Stays null when libplist cannot parse the bytes, and the returned pointer then tests false.
  plist_t node = nullptr;
  plist_from_memory(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<uint32_t>(bytes.size()), &node);
  return PlistPtr(node);
}

std::string stringAt(plist_t node) {
  char* text = nullptr;
  plist_get_string_val(node, &text);
  // A node that is not a string leaves text null and reads as "", so a wrong type shows up as a
  // failed comparison. The characters are a copy made by libplist, which the caller has to free.
  std::string out = text ? text : "";
  free(text);
  return out;
}

std::vector<std::string> keysOf(plist_t dict) {
  std::vector<std::string> keys;
  plist_dict_iter iter = nullptr;
  plist_dict_new_iter(dict, &iter);
  // The end of the dictionary is signalled by a null key. Each key is an allocated copy to be
  // freed here, while the value stays owned by the dictionary.
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(dict, iter, &key, &value);
    if (!key) break;
    keys.emplace_back(key);
    free(key);
  }
  free(iter);
  return keys;
}

uint64_t uidAt(plist_t node) {
  // Zero is also the index of "$null", so a node that is no reference looks like a nil one. A test
  // for nil therefore needs its own proof that the key exists, such as the key list from keysOf.
  uint64_t value = 0;
  plist_get_uid_val(node, &value);
  return value;
}

// The writer's output, read back with libplist alone: the layout other readers expect.
TEST(KeyedArchiverTest, WritesThePlatformLayout) {
  EntryModel entry("e1", 100);
  entry.texts = {EntryItemTextModel("t1", "one", 3), EntryItemTextModel("t2", "two", 4)};
  const auto bytes = KeyedArchiver::archivedData(entry);
  ASSERT_GE(bytes.size(), 8u);
  // The first eight bytes are the binary format's magic and version. The size assertion before it
  // keeps the iterator range inside the vector.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "bplist00");

  const PlistPtr archive = parse(bytes);
  ASSERT_TRUE(archive);
  plist_t top = archive.get();
  EXPECT_EQ(stringAt(plist_dict_get_item(top, "$archiver")), "NSKeyedArchiver");
  uint64_t version = 0;
  plist_get_uint_val(plist_dict_get_item(top, "$version"), &version);
  EXPECT_EQ(version, 100000u);
  plist_t objects = plist_dict_get_item(top, "$objects");
  EXPECT_EQ(stringAt(plist_array_get_item(objects, 0)), "$null");
  // "$top" holds only a reference under "root"; the object itself is the element of "$objects"
  // with that index.
  const uint64_t rootUid = uidAt(plist_dict_get_item(plist_dict_get_item(top, "$top"), "root"));
  plist_t root = plist_array_get_item(objects, static_cast<uint32_t>(rootUid));

  // Keys in write order, then the class reference.
  EXPECT_EQ(keysOf(root),
            (std::vector<std::string>{"uid", "timespan", "emoji", "location", "font", "weather",
                                      "quote", "texts", "photos", "$class"}));
  // Strings are objects; the decimal text of the time is a string object.
  EXPECT_EQ(stringAt(plist_array_get_item(
                objects, static_cast<uint32_t>(uidAt(plist_dict_get_item(root, "timespan"))))),
            "100");
  // Absent values are the nil reference.
  EXPECT_EQ(uidAt(plist_dict_get_item(root, "emoji")), 0u);
  // Class dictionary.
  plist_t cls = plist_array_get_item(
      objects, static_cast<uint32_t>(uidAt(plist_dict_get_item(root, "$class"))));
  EXPECT_EQ(stringAt(plist_dict_get_item(cls, "$classname")), "EntryModel");
  // The texts as an NSArray of references to records; the integer write stores in place.
  plist_t texts = plist_array_get_item(
      objects, static_cast<uint32_t>(uidAt(plist_dict_get_item(root, "texts"))));
  plist_t textsClass = plist_array_get_item(
      objects, static_cast<uint32_t>(uidAt(plist_dict_get_item(texts, "$class"))));
  EXPECT_EQ(stringAt(plist_dict_get_item(textsClass, "$classname")), "NSArray");
  // The elements are references too, so reaching the second text takes one more step through
  // "$objects".
  plist_t items = plist_dict_get_item(texts, "NS.objects");
  ASSERT_EQ(plist_array_get_size(items), 2u);
  plist_t second =
      plist_array_get_item(objects, static_cast<uint32_t>(uidAt(plist_array_get_item(items, 1))));
  EXPECT_EQ(plist_get_node_type(plist_dict_get_item(second, "sortIndex")), PLIST_UINT);

  // One class dictionary per class.
  int textClassDicts = 0;
  // The table mixes strings, records and class dictionaries, so only dictionaries with a
  // "$classname" count. Two text records were written: a writer that repeated the class dictionary
  // for each would give 2 here.
  for (uint32_t i = 0; i < plist_array_get_size(objects); ++i) {
    plist_t name = plist_dict_get_item(plist_array_get_item(objects, i), "$classname");
    if (plist_array_get_item(objects, i) &&
        plist_get_node_type(plist_array_get_item(objects, i)) == PLIST_DICT && name &&
        stringAt(name) == "EntryItemTextModel") {
      ++textClassDicts;
    }
  }
  EXPECT_EQ(textClassDicts, 1);
}

TEST(KeyedUnarchiverTest, DecodesEveryKindOfValue) {
  // Each add call returns the index of the new object, which uid() wraps as a reference. Objects
  // are added before the ones that refer to them, so that their indexes are known.
  RawArchive raw;
  const auto text = raw.addString("hello");
  const auto number = raw.add(RawArchive::integer(-7));
  const auto real = raw.add(RawArchive::real(1.5));
  const auto flag = raw.add(RawArchive::boolean(true));
  const auto mutableString =
      raw.addObject("NSMutableString", {{"NS.string", RawArchive::string("m")}});
  // Text stored as raw UTF-8: two bytes for each accented letter and one for the t make the length
  // 5.
  const auto utf8String =
      raw.addObject("NSString", {{"NS.bytes", plist_new_data("\xc3\xa9t\xc3\xa9", 5)}});
  const auto array = raw.addArray({text, number}, "NSMutableArray");
  const auto keyA = raw.addString("a");
  // Keys and values are parallel arrays: the key at position i belongs to the value at position i.
  plist_t keys = plist_new_array();
  plist_array_append_item(keys, RawArchive::uid(keyA));
  plist_t values = plist_new_array();
  plist_array_append_item(values, RawArchive::uid(real));
  const auto dict = raw.addObject("NSDictionary", {{"NS.keys", keys}, {"NS.objects", values}});
  // Counted in seconds from the start of 2001, so 86400 is one day later.
  const auto date = raw.addObject("NSDate", {{"NS.time", RawArchive::real(86400.0)}});
  const auto data = raw.add(plist_new_data("xyz", 3));
  const auto nsnull = raw.addObject("NSNull", {});
  const auto other = raw.addObject("Note", {{"count", RawArchive::integer(2)}});
  // Dates past 2069 and fractional dates before 2001; an integer past the signed range.
  const auto lateDate = raw.add(RawArchive::fromXml("<date>2100-01-01T00:00:00Z</date>"));
  // Zero seconds and minus 500000 microseconds, half a second before the start of 2001, hence -0.5
  // below.
  const auto earlyDate = raw.add(plist_new_date(0, -500000));
  // This is 2 to the power 63, one more than the largest int64_t.
  const auto huge = raw.add(RawArchive::fromXml("<integer>9223372036854775808</integer>"));
  // Most fields refer to objects in the table, while "inline" and "huge in place" hold the number
  // itself, so both ways of storing an integer are read. "nil" refers to index 0.
  const auto root = raw.addObject(
      "Holder",
      {{"text", RawArchive::uid(text)},
       {"number", RawArchive::uid(number)},
       {"real", RawArchive::uid(real)},
       {"flag", RawArchive::uid(flag)},
       {"mutable", RawArchive::uid(mutableString)},
       {"bytes", RawArchive::uid(utf8String)},
       {"array", RawArchive::uid(array)},
       {"dict", RawArchive::uid(dict)},
       {"date", RawArchive::uid(date)},
       {"data", RawArchive::uid(data)},
       {"nsnull", RawArchive::uid(nsnull)},
       {"other", RawArchive::uid(other)},
       {"nil", RawArchive::uid(0)},
       {"inline", RawArchive::integer(5)},
       {"late date", RawArchive::uid(lateDate)},
       {"early date", RawArchive::uid(earlyDate)},
       {"huge", RawArchive::uid(huge)},
       {"huge in place", RawArchive::fromXml("<integer>18446744073709551615</integer>")}});
  raw.setRoot(root);

  test::TestEnv env;
  auto archive = test::openArchive(raw.bytes(), env);
  ASSERT_TRUE(archive);
  // Must stay alive for the rest of the test: object and the pointers taken from the fields point
  // into it.
  const ArchiveValue value = archive->decodeRoot();
  const auto* object = value.get<ArchiveObject>();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->className, "Holder");
  // Searches the pairs in order. For an absent key it records a failure and returns a static null
  // value, because a reference to a local one would dangle.
  auto field = [&](const std::string& key) -> const ArchiveValue& {
    for (const auto& [k, v] : object->fields) {
      if (k == key) return v;
    }
    static const ArchiveValue missing;
    ADD_FAILURE() << "no key " << key;
    return missing;
  };
  EXPECT_EQ(*field("text").get<std::string>(), "hello");
  EXPECT_EQ(*field("number").get<int64_t>(), -7);
  EXPECT_EQ(*field("real").get<double>(), 1.5);
  EXPECT_EQ(*field("flag").get<bool>(), true);
  EXPECT_EQ(*field("mutable").get<std::string>(), "m");
  EXPECT_EQ(*field("bytes").get<std::string>(), "\xc3\xa9t\xc3\xa9");
  ASSERT_NE(field("array").get<ArchiveArray>(), nullptr);
  EXPECT_EQ(field("array").get<ArchiveArray>()->size(), 2u);
  ASSERT_NE(field("dict").get<ArchiveDictionary>(), nullptr);
  EXPECT_EQ(*field("dict").get<ArchiveDictionary>()->at(0).first.get<std::string>(), "a");
  EXPECT_EQ(field("date").get<ArchiveDate>()->secondsSince2001, 86400.0);
  EXPECT_EQ(*field("data").get<ArchiveData>(), (ArchiveData{'x', 'y', 'z'}));
  EXPECT_TRUE(field("nsnull").isNull());
  EXPECT_EQ(field("other").get<ArchiveObject>()->className, "Note");
  EXPECT_TRUE(field("nil").isNull());
  EXPECT_EQ(*field("inline").get<int64_t>(), 5);
  ASSERT_NE(field("late date").get<ArchiveDate>(), nullptr);
  // From 2001 to 2100 there are 99 years with 24 leap days: 36159 days of 86400 seconds.
  EXPECT_EQ(field("late date").get<ArchiveDate>()->secondsSince2001, 3124137600.0);
  ASSERT_NE(field("early date").get<ArchiveDate>(), nullptr);
  EXPECT_EQ(field("early date").get<ArchiveDate>()->secondsSince2001, -0.5);
  // Beyond the signed range: a big integer, never a negative number nor an integer field.
  EXPECT_EQ(field("huge").get<int64_t>(), nullptr);
  ASSERT_NE(field("huge").get<ArchiveBigInteger>(), nullptr);
  EXPECT_EQ(field("huge").get<ArchiveBigInteger>()->value, uint64_t{1} << 63);
  // The same rule for a number stored in the field itself, at the very top of the unsigned range.
  ASSERT_NE(field("huge in place").get<ArchiveBigInteger>(), nullptr);
  EXPECT_EQ(field("huge in place").get<ArchiveBigInteger>()->value, UINT64_MAX);
}

// Module-qualified and other names map to the same record class for reading, and a
// table can choose the name that is written.
TEST(ClassTableTest, MapsOtherNamesToRecords) {
  ClassTable table;
  // Changes only the class name put into the archive; the record is still a QuoteModel.
  table.setWriteName(RecordKind::quote, "Journal.QuoteModel");
  QuoteModel quote("q1", "Be here now", "R. D.");
  const auto bytes = KeyedArchiver::archivedData(quote, table);

  test::TestEnv env;
  // The standard table does not know the qualified name.
  EXPECT_FALSE(test::readRoot<QuoteModel>(bytes, env));

  auto options = test::optionsFor(env);
  // The table is passed by address, so it has to outlive the use of these options. Setting the
  // write name also lets this table read that name, as the decoding below shows.
  options.classes = &table;
  auto archive = KeyedUnarchiver::open(bytes, options).archive;
  ASSERT_TRUE(archive);
  // The name as stored in the archive, not that of the record class it maps to.
  EXPECT_EQ(archive->rootClassName(), "Journal.QuoteModel");
  EXPECT_EQ(recordValue<QuoteModel>(archive->decodeRoot()), quote);

  // A reading table needs just the mapping; no write name is set on it.
  ClassTable reading;
  reading.mapForReading("Journal.QuoteModel", RecordKind::quote);
  options.classes = &reading;
  archive = KeyedUnarchiver::open(bytes, options).archive;
  EXPECT_EQ(recordValue<QuoteModel>(archive->decodeRoot()), quote);
}

// A class unknown by name is read as the first known class among its superclasses.
TEST(KeyedUnarchiverTest, ReadsASubclassAsItsRecordClass) {
  RawArchive raw;
  // The chain starts with the class itself and goes on to its ancestors, nearest first.
  const auto cls = raw.addClass("SpecialQuote", {"SpecialQuote", "QuoteModel", "NSObject"});
  raw.setRoot(raw.addObject(cls, {{"uid", RawArchive::uid(raw.addString("q"))}}));
  test::TestEnv env;
  const auto quote = test::readRoot<QuoteModel>(raw.bytes(), env);
  ASSERT_TRUE(quote);
  EXPECT_EQ(quote->uid, "q");
}

}  // namespace
}  // namespace hw::models

namespace hw::models {
namespace {

// The same archive in the XML form, where references are {"CF$UID": n} dictionaries.
TEST(KeyedUnarchiverTest, ReadsTheXmlForm) {
  EntryModel entry("e1", 5);
  entry.quote = QuoteModel("q", "words", "someone");
  entry.texts = {EntryItemTextModel("t", "x", 1)};
  // Goes through libplist's tree to get XML, as the archiver's own output is binary.
  const PlistPtr archive = parse(KeyedArchiver::archivedData(entry));
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(archive.get(), &xml, &length);
  ASSERT_NE(xml, nullptr);
  // Copied by length, after which libplist's buffer can be freed.
  const std::string text(xml, length);
  free(xml);
  // Makes sure the text really holds references in the dictionary form; without any, the
  // comparison below would not exercise it.
  ASSERT_NE(text.find("CF$UID"), std::string::npos);
  test::TestEnv env;
  EXPECT_EQ(test::readRoot<EntryModel>(std::vector<uint8_t>(text.begin(), text.end()), env), entry);
}

}  // namespace
}  // namespace hw::models
