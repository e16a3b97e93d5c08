#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "models/archive_test_support.h"
#include "models/entry_model.h"
#include "models/profile_model.h"
#include "models/raw_archive.h"

namespace hw::models {
namespace {

using test::RawArchive;

// A binary property list written byte by byte: objects are given encoded, references are
// one byte (or `refSize` bytes) wide, offsets four bytes wide.
std::vector<uint8_t> binaryPlist(const std::vector<std::vector<uint8_t>>& objects,
                                 uint8_t refSize = 1, uint64_t top = 0) {
  std::vector<uint8_t> out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<uint32_t> offsets;
  for (const auto& object : objects) {
    offsets.push_back(static_cast<uint32_t>(out.size()));
    out.insert(out.end(), object.begin(), object.end());
  }
  const uint64_t tableAt = out.size();
  for (uint32_t offset : offsets) {
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(static_cast<uint8_t>(offset >> shift));
  }
  out.insert(out.end(), 6, 0);
  out.push_back(4);
  out.push_back(refSize);
  auto put64 = [&](uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
  };
  put64(objects.size());
  put64(top);
  put64(tableAt);
  return out;
}

// An array object of references (up to 14 of them), `refSize` bytes each.
std::vector<uint8_t> arrayOf(const std::vector<uint64_t>& refs, uint8_t refSize = 1) {
  std::vector<uint8_t> out = {static_cast<uint8_t>(0xA0 | refs.size())};
  for (uint64_t ref : refs) {
    for (int i = refSize - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(ref >> (8 * i)));
  }
  return out;
}

struct HostileArchiveTest : ::testing::Test {
  HostileArchiveTest() { env.clock.set(env::Instant(std::chrono::seconds(1000))); }
  KeyedUnarchiver::OpenResult open(const std::vector<uint8_t>& bytes) {
    return KeyedUnarchiver::open(bytes, test::optionsFor(env));
  }
  test::TestEnv env;
};

// Bytes the parser must never be handed: each is refused as not a property list.
TEST_F(HostileArchiveTest, MalformedPropertyListsAreRefused) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
      {"empty", {}},
      {"garbage", {'h', 'e', 'l', 'l', 'o'}},
      {"truncated header", {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0}},
      {"other version", {'b', 'p', 'l', 'i', 's', 't', '1', '5', 0, 0}},
  };
  {
    auto bytes = binaryPlist({{0x09}});
    bytes[bytes.size() - 26] = 0;  // reference size 0
    cases.emplace_back("bad trailer", bytes);
  }
  {
    auto bytes = binaryPlist({{0x09}});
    bytes[bytes.size() - 9] = 0xF0;  // offset table beyond the file
    cases.emplace_back("offset table out of range", bytes);
  }
  cases.emplace_back("reference out of range", binaryPlist({arrayOf({7})}));
  cases.emplace_back("self reference", binaryPlist({arrayOf({0})}));
  cases.emplace_back("string past the end", binaryPlist({{0x5F, 0x10, 0x7F, 'a'}}));
  {
    std::vector<std::vector<uint8_t>> objects;
    for (uint64_t i = 0; i < 20000; ++i) objects.push_back(arrayOf({i + 1}, 2));
    objects.push_back({0x09});
    cases.emplace_back("deep binary nesting", binaryPlist(objects, 2));
  }
  {
    std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < 100000; ++i) xml += "<array>";
    cases.emplace_back("deep XML nesting", std::vector<uint8_t>(xml.begin(), xml.end()));
  }
  {
    std::string xml = "<plist><dict><key>a</key>";
    for (int i = 0; i < 1000; ++i) xml += "<array x=\"/>\">";
    cases.emplace_back("deep XML behind quoted attributes",
                       std::vector<uint8_t>(xml.begin(), xml.end()));
  }
  // XML cannot carry a NUL character, raw or as a character reference.
  for (const std::string& xml : std::vector<std::string>{
           "<plist><dict><key>a&#0;b</key><true/></dict></plist>",
           "<plist><dict><key>a&#x000;</key><true/></dict></plist>",
           "<plist><string>a&#0;b</string></plist>",
           std::string("<plist><dict><key>a") + '\0' + "b</key><true/></dict></plist>"}) {
    cases.emplace_back("NUL in XML", std::vector<uint8_t>(xml.begin(), xml.end()));
  }
  for (const auto& [name, bytes] : cases) {
    const auto result = open(bytes);
    EXPECT_FALSE(result.archive) << name;
    EXPECT_EQ(result.failure, KeyedUnarchiver::Failure::notAPropertyList) << name;
    EXPECT_FALSE(result.message.empty()) << name;
  }
}

TEST_F(HostileArchiveTest, PropertyListsThatAreNoKeyedArchive) {
  // A well-formed list without "$objects" and "$top".
  const auto bytes = binaryPlist({arrayOf({1}), {0x09}});
  const auto result = open(bytes);
  EXPECT_FALSE(result.archive);
  EXPECT_EQ(result.failure, KeyedUnarchiver::Failure::notAKeyedArchive);

  RawArchive wrongVersion;
  wrongVersion.setTopLevel("$version", RawArchive::string("100000"));
  EXPECT_EQ(open(wrongVersion.bytes()).failure, KeyedUnarchiver::Failure::notAKeyedArchive);

  // Forty arrays each holding the next one twice: 2^40 paths, but each array is read once
  // and shared, so the list is read (and holds no archive).
  std::vector<std::vector<uint8_t>> objects;
  for (uint64_t i = 0; i < 40; ++i) objects.push_back(arrayOf({i + 1, i + 1}));
  objects.push_back({0x09});
  EXPECT_EQ(open(binaryPlist(objects)).failure, KeyedUnarchiver::Failure::notAKeyedArchive);
}

// Strings and keys keep a NUL character and everything after it, in ASCII and UTF-16
// strings alike (written here byte by byte, as other programs write them).
TEST_F(HostileArchiveTest, StringsAndKeysKeepNulCharacters) {
  const auto text = [](const std::string& s) {
    std::vector<uint8_t> out = {static_cast<uint8_t>(0x50 | s.size())};
    out.insert(out.end(), s.begin(), s.end());
    return out;
  };
  const std::vector<std::vector<uint8_t>> objects = {
      {0xD2, 3, 4, 1, 2},                // 0: {"$objects": 1, "$top": 2}
      arrayOf({5, 6, 13, 14}),           // 1: "$objects"
      {0xD1, 7, 8},                      // 2: "$top" = {"root": UID 1}
      text("$objects"),                  // 3
      text("$top"),                      // 4
      text("$null"),                     // 5
      {0xD3, 9, 10, 15, 11, 12, 16},     // 6: the root object
      text("root"),                      // 7
      {0x80, 1},                         // 8
      text(std::string("a\0b", 3)),      // 9: a key with a NUL
      text("t"),                         // 10
      {0x09},                            // 11: true, in place
      {0x80, 2},                         // 12
      text(std::string("x\0y", 3)),      // 13
      {0x63, 0, 'u', 0, 0, 0x00, 0xE9},  // 14: "u", NUL, "é" in UTF-16
      text("w"),                         // 15
      {0x80, 3},                         // 16
  };
  auto archive = open(binaryPlist(objects)).archive;
  ASSERT_TRUE(archive);
  const ArchiveValue root = archive->decodeRoot();
  const auto* object = root.get<ArchiveObject>();
  ASSERT_NE(object, nullptr);
  ASSERT_EQ(object->fields.size(), 3u);
  EXPECT_EQ(object->fields[0].first, std::string("a\0b", 3));
  EXPECT_EQ(*object->fields[0].second.get<bool>(), true);
  EXPECT_EQ(*object->fields[1].second.get<std::string>(), std::string("x\0y", 3));
  EXPECT_EQ(*object->fields[2].second.get<std::string>(), std::string("u\0\xc3\xa9", 4));
}

// Objects that refer to themselves, to nothing or to a chain without end read as the
// defaults of the reading rules.
TEST_F(HostileArchiveTest, BadReferencesReadAsDefaults) {
  RawArchive raw;
  const auto entryClass = raw.addClass("EntryModel");
  // The entry's uid, location and texts all refer back to the entry itself; its quote
  // refers past the end of "$objects"; its font to a reference of a reference.
  const uint64_t entryUid = 4;
  const auto refA = raw.add(RawArchive::uid(3));  // 2 refers to 3, which refers to 2
  raw.add(RawArchive::uid(refA));
  ASSERT_EQ(raw.addObject(entryClass, {{"uid", RawArchive::uid(entryUid)},
                                       {"location", RawArchive::uid(entryUid)},
                                       {"texts", RawArchive::uid(entryUid)},
                                       {"quote", RawArchive::uid(999999)},
                                       {"font", RawArchive::uid(refA)},
                                       {"timespan", RawArchive::uid(entryUid + 100)}}),
            entryUid);
  raw.setRoot(entryUid);
  auto archive = open(raw.bytes()).archive;
  ASSERT_TRUE(archive);
  const auto entry = recordValue<EntryModel>(archive->decodeRoot());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->uid, "");
  EXPECT_FALSE(entry->location);
  EXPECT_FALSE(entry->quote);
  EXPECT_FALSE(entry->font);
  EXPECT_TRUE(entry->texts.empty());
  EXPECT_EQ(entry->timespan, 1000);
  (void)entryClass;
}

TEST_F(HostileArchiveTest, CycleThroughAnArrayIsReportedAsACycle) {
  RawArchive raw;
  // An array that contains itself.
  const auto cls = raw.addClass("NSMutableArray", {"NSMutableArray", "NSArray", "NSObject"});
  plist_t items = plist_new_array();
  plist_array_append_item(items, RawArchive::uid(2));
  ASSERT_EQ(raw.addObject(cls, {{"NS.objects", items}}), 2u);
  raw.setRoot(2);
  auto archive = open(raw.bytes()).archive;
  ASSERT_TRUE(archive);
  const auto value = archive->decodeRoot();
  const auto* array = value.get<ArchiveArray>();
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(array->size(), 1u);
  ASSERT_NE(array->at(0).get<ArchiveCycle>(), nullptr);
  EXPECT_EQ(array->at(0).get<ArchiveCycle>()->uid, 2u);
}

TEST_F(HostileArchiveTest, DeepNestingIsCutOff) {
  // 5000 arrays, each holding the next: nested by reference, so the property list itself
  // is flat and the reader's own depth limit applies.
  RawArchive raw;
  const auto cls = raw.addClass("NSArray");
  const uint64_t first = cls + 1;
  for (uint64_t i = 0; i < 5000; ++i) {
    plist_t items = plist_new_array();
    plist_array_append_item(items, RawArchive::uid(first + i + 1));
    raw.addObject(cls, {{"NS.objects", items}});
  }
  raw.addString("bottom");
  raw.setRoot(first);
  auto archive = open(raw.bytes()).archive;
  ASSERT_TRUE(archive);
  // Lists cut short read as null, all the way up.
  EXPECT_TRUE(archive->decodeRoot().isNull());
  EXPECT_TRUE(archive->truncated());
}

TEST_F(HostileArchiveTest, BadClassReferencesGiveNoRecord) {
  struct Case {
    std::string name;
    std::function<plist_t(RawArchive&)> classRef;  // null: no "$class" key
  };
  const std::vector<Case> cases = {
      {"missing", nullptr},
      {"out of range", [](RawArchive&) { return RawArchive::uid(1u << 30); }},
      {"a string", [](RawArchive& r) { return RawArchive::uid(r.addString("EntryModel")); }},
      {"not a reference", [](RawArchive&) { return RawArchive::string("EntryModel"); }},
      {"no class name",
       [](RawArchive& r) {
         plist_t dict = plist_new_dict();
         plist_dict_set_item(dict, "$classes", plist_new_array());
         return RawArchive::uid(r.add(dict));
       }},
      {"class name not a string",
       [](RawArchive& r) {
         plist_t dict = plist_new_dict();
         plist_dict_set_item(dict, "$classname", RawArchive::integer(3));
         return RawArchive::uid(r.add(dict));
       }},
  };
  for (const auto& c : cases) {
    RawArchive raw;
    std::vector<std::pair<std::string, plist_t>> fields = {
        {"uid", RawArchive::uid(raw.addString("p"))}};
    if (c.classRef) fields.emplace_back("$class", c.classRef(raw));
    plist_t dict = plist_new_dict();
    for (auto& [key, node] : fields) plist_dict_set_item(dict, key.c_str(), node);
    const auto object = raw.add(dict);
    // The broken object as the root, and as the quote of a sound entry.
    const auto entry = raw.addObject("EntryModel", {{"uid", RawArchive::uid(raw.addString("e"))},
                                                    {"quote", RawArchive::uid(object)}});
    raw.setTop("broken", RawArchive::uid(object));
    raw.setRoot(entry);
    auto archive = open(raw.bytes()).archive;
    ASSERT_TRUE(archive) << c.name;
    const auto read = recordValue<EntryModel>(archive->decodeRoot());
    ASSERT_TRUE(read) << c.name;
    EXPECT_FALSE(read->quote) << c.name;
    for (const auto& [key, value] : archive->decodeTopLevel()) {
      if (key == "broken") {
        EXPECT_NE(value.get<ArchiveObject>(), nullptr) << c.name;
      }
    }
  }
}

TEST_F(HostileArchiveTest, WrongTypesEverywhereGiveDefaults) {
  RawArchive raw;
  const auto number = raw.add(RawArchive::integer(5));
  const auto text = raw.addString("x");
  const auto array = raw.addArray({text});
  raw.setRoot(raw.addObject("EntryModel", {{"uid", RawArchive::uid(number)},
                                           {"timespan", RawArchive::uid(array)},
                                           {"emoji", RawArchive::uid(number)},
                                           {"location", RawArchive::uid(text)},
                                           {"texts", RawArchive::uid(text)},
                                           {"photos", RawArchive::boolean(true)},
                                           {"font", plist_new_array()},
                                           {"weather", plist_new_dict()}}));
  const auto entry = test::readRoot<EntryModel>(raw.bytes(), env);
  ASSERT_TRUE(entry);
  EXPECT_EQ(*entry, EntryModel("", 1000));
}

// One text item referenced 200 000 times from a 1 MB string: the work budget stops the
// copies long before memory runs out, and the entry is still produced.
TEST_F(HostileArchiveTest, SharedObjectsCannotMultiplyWork) {
  RawArchive raw;
  const auto big = raw.addString(std::string(1 << 20, 'a'));
  const auto item = raw.addObject("EntryItemTextModel", {{"uid", RawArchive::uid(big)}});
  const auto list = raw.addArray(std::vector<uint64_t>(200000, item));
  raw.setRoot(raw.addObject("EntryModel", {{"texts", RawArchive::uid(list)}}));
  auto archive = open(raw.bytes()).archive;
  ASSERT_TRUE(archive);
  const auto entry = recordValue<EntryModel>(archive->decodeRoot());
  EXPECT_TRUE(archive->truncated());
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->texts.empty());
}

TEST_F(HostileArchiveTest, HugeObjectTablesAreRefusedOrRead) {
  // A million references to one shared string in "$objects": refused by the bound on values.
  std::vector<std::vector<uint8_t>> objects;
  std::vector<uint8_t> big = {0xAF, 0x12, 0x00, 0x10, 0x00, 0x00};  // array of 2^20 refs
  for (int i = 0; i < (1 << 20); ++i) {
    big.push_back(0);
    big.push_back(0);
    big.push_back(1);
  }
  objects.push_back(big);
  objects.push_back({0x51, 'a'});
  auto bytes = binaryPlist(objects, 3);
  EXPECT_EQ(open(bytes).failure, KeyedUnarchiver::Failure::notAPropertyList);

  // A hundred thousand distinct objects read normally.
  RawArchive raw;
  for (int i = 0; i < 100000; ++i) raw.add(RawArchive::integer(i));
  const auto uid = raw.addString("p");
  raw.setRoot(raw.addObject("QuoteModel", {{"uid", RawArchive::uid(uid)}}));
  const auto quote = test::readRoot<QuoteModel>(raw.bytes(), env);
  ASSERT_TRUE(quote);
  EXPECT_EQ(quote->uid, "p");
}

}  // namespace
}  // namespace hw::models
