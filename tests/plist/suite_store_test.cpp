/*
 * Exercises reading a suite's property list from a group container, and the parser and value types
 * underneath. Helpers assemble binary lists byte by byte or XML as text, and the fixture places
 * them where the store looks, in a temporary container. The tests then read through the store or
 * call the parser directly, and check kinds, dates, integer ranges, limits and refusals. Later
 * ones cover the store's reuse of a parsed tree while its file is unchanged, including under
 * concurrent replacement. Plain value tests for dictionary lookup, equality and exact integers
 * need no files.
 */
#include "plist/suite_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <fstream>
#include <thread>

#include "env/posix_files.h"
#include "plist/plist_reader.h"
#include "store/plist_files.h"
#include "support/temp_dir.h"

namespace hw::plist {
namespace {

using test::pArray;
using test::pBool;
using test::pData;
using test::pDict;
using test::pInt;
using test::PlistForm;
using test::pReal;
using test::pText;

// The helpers that write the file take no suite name, so they must place it where a read of this
// name looks.
constexpr const char* kSuite = "group.brightpaper.app";

// The reference size a writer picks for this many objects.
unsigned refSizeFor(size_t objects) { return objects <= 0xFF ? 1 : objects <= 0xFFFF ? 2 : 3; }

// A binary property list written byte by byte: object i is given as its encoded bytes, with
// one-byte references. Lets tests build shapes no well-behaved writer produces.
std::string handMadeBinary(const std::vector<std::string>& objects, uint64_t top = 0) {
  // The layout is the header, the objects, the offset table and a 32-byte trailer. The reference
  // width in the trailer follows from the number of objects, so callers must already have encoded
  // their references in that width: one byte up to 255 objects, two up to 65535, then three.
  std::string bytes = "bplist00";
  std::vector<uint64_t> offsets;
  for (const std::string& object : objects) {
    offsets.push_back(bytes.size());
    bytes += object;
  }
  const uint64_t tableAt = bytes.size();
  // Four bytes leave room for the large nested cases: 200000 arrays of four bytes each put offsets
  // near 800000, beyond what two bytes can hold.
  const unsigned offsetSize = 4;
  for (uint64_t offset : offsets)
    for (int shift = 8 * (offsetSize - 1); shift >= 0; shift -= 8)
      bytes += static_cast<char>((offset >> shift) & 0xFF);
  std::string trailer(32, '\0');
  trailer[6] = static_cast<char>(offsetSize);
  trailer[7] = static_cast<char>(refSizeFor(objects.size()));
  // Stores a 64-bit number big-endian, filling from the last byte backwards: put(8, 4) leaves
  // bytes 8 to 14 zero and sets byte 15 to 4.
  auto put = [&](size_t at, uint64_t value) {
    for (int i = 7; i >= 0; --i, value >>= 8) trailer[at + i] = static_cast<char>(value & 0xFF);
  };
  // The trailer's last three numbers are the object count, the index of the top object and the
  // position of the offset table.
  put(8, objects.size());
  put(16, top);
  put(24, tableAt);
  return bytes + trailer;
}

// Encodes an object index big-endian in the given width: ref(258, 2) gives the bytes 01 02.
std::string ref(uint64_t index, unsigned size) {
  std::string out;
  for (int shift = 8 * (size - 1); shift >= 0; shift -= 8)
    out += static_cast<char>((index >> shift) & 0xFF);
  return out;
}

// An array with `count` references (all to `target`), in the form the marker allows.
std::string arrayOf(unsigned count, uint64_t target, unsigned refSize) {
  // Counts below 15 fit in the marker's low half. From 15 on, the marker is AF and the count
  // follows as a one-byte integer, so 15 gives AF 10 0F. That single byte limits count to 255.
  std::string out;
  if (count < 15) {
    out += static_cast<char>(0xA0 | count);
  } else {
    out += static_cast<char>(0xAF);
    out += static_cast<char>(0x10);
    out += static_cast<char>(count);
  }
  for (unsigned i = 0; i < count; ++i) out += ref(target, refSize);
  return out;
}

// A dictionary root {"k": object 2} followed by the given objects, which start at index 2.
std::vector<std::string> underKey(std::vector<std::string> objects, unsigned refSize) {
  // Object 0 is a one-pair dictionary and object 1 its key, so references among the caller's
  // objects must be numbered from 2, and the first of them is the value of "k".
  std::vector<std::string> all{
      std::string(1, static_cast<char>(0xD1)) + ref(1, refSize) + ref(2, refSize), "\x51k"};
  all.insert(all.end(), objects.begin(), objects.end());
  return all;
}

// {"k": [[[...true...]]]}, arrays nested `depth` deep.
std::string deepBinary(unsigned depth) {
  // The total is the root, the key, the arrays and the final true, hence depth + 3. The width must
  // be known before any reference is encoded and must match the one handMadeBinary puts in the
  // trailer.
  const unsigned refSize = refSizeFor(depth + 3);
  std::vector<std::string> objects;
  // Array i sits at index i + 2 and refers to the next object, i + 3. With depth 1, object 2 is
  // the array and object 3 is true.
  for (unsigned i = 0; i < depth; ++i) objects.push_back(arrayOf(1, i + 3, refSize));
  objects.push_back(std::string(1, static_cast<char>(0x09)));  // true
  return handMadeBinary(underKey(objects, refSize));
}

std::string deepXml(unsigned depth) {
  // Unlike the binary form, the innermost array is empty.
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>k</key>";
  for (unsigned i = 0; i < depth; ++i) xml += "<array>";
  for (unsigned i = 0; i < depth; ++i) xml += "</array>";
  return xml + "</dict></plist>\n";
}

// {"k": a}, where a is `levels` arrays each holding 15 references to the next: tiny on disk,
// 15^levels values once every reference is expanded.
std::string sharedReferenceBomb(unsigned levels) {
  std::vector<std::string> objects;
  // Every reference in an array names the same next object, so each level adds 18 bytes but
  // multiplies the paths by 15. One-byte references keep levels + 3 within 255.
  for (unsigned i = 0; i < levels; ++i) objects.push_back(arrayOf(15, i + 3, 1));
  objects.push_back(std::string(1, static_cast<char>(0x09)));
  return handMadeBinary(underKey(objects, 1));
}

// Every test gets its own temporary container, so no suite file carries over from one test to the
// next.
class SuiteFiles : public ::testing::Test {
 protected:
  // Returned by value: a store built from paths() gets a temporary that ends with that statement,
  // so it cannot go on referring to it.
  env::Paths paths() const {
    env::Paths p;
    p.groupContainer = dir.path() / "container";
    return p;
  }
  std::filesystem::path file() const { return test::suitePath(dir.path() / "container"); }
  void writeBytes(const std::string& bytes) { test::writeFileAtomically(file(), bytes); }

  test::TempDir dir;
  env::PosixFiles files;
};

TEST_F(SuiteFiles, ReadsEveryKindInBothForms) {
  // The same nine entries are written in each form and must answer alike.
  for (PlistForm form : {PlistForm::binary, PlistForm::xml}) {
    SCOPED_TRACE(test::formName(form));
    test::writeSuite(dir.path() / "container",
                     pDict({{"text", pText("héllo \"x\"")},
                            {"int", pInt(42)},
                            {"negative", pInt(-7)},
                            {"real", pReal(2.5)},
                            {"whole real", pReal(3.0)},
                            {"bool", pBool(true)},
                            {"data", pData(std::string("\0\1\2", 3))},
                            {"array", pArray({pText("a"), pInt(1)})},
                            {"dict", pDict({{"k", pText("v")}})}}),
                     form);
    FileSuiteStore store(paths(), files);
    const auto root = store.suite(kSuite);
    ASSERT_EQ(root->size(), 9u);
    EXPECT_EQ(*root->find("text")->asString(), "héllo \"x\"");
    EXPECT_EQ(root->find("int")->asExactInteger(), 42);
    EXPECT_EQ(root->find("negative")->asExactInteger(), -7);
    EXPECT_EQ(root->find("real")->asReal(), 2.5);
    // A real with a fraction has no exact integer, while the whole real 3.0 below does; a boolean
    // is not taken as 1.
    EXPECT_FALSE(root->find("real")->asExactInteger());
    EXPECT_EQ(root->find("whole real")->asExactInteger(), 3);
    EXPECT_EQ(root->find("bool")->asBoolean(), true);
    EXPECT_FALSE(root->find("bool")->asExactInteger());
    EXPECT_EQ(root->find("data")->kind(), PlistValue::Kind::data);
    ASSERT_TRUE(root->find("array")->asArray());
    EXPECT_EQ(root->find("array")->asArray()->size(), 2u);
    EXPECT_EQ(*root->find("dict")->asDictionary()->find("k")->asString(), "v");
    EXPECT_EQ(root->find("missing"), nullptr);
  }
}

// {"k": date} in the binary form: the marker and the seconds since 2001 as a double.
std::string binaryDate(double secondsSince2001) {
  // The eight bytes of the double go out highest first: -0.5 has the bits BFE0000000000000, so the
  // file holds 33 BF E0 and six zero bytes.
  std::string date = "\x33";
  const auto bits = std::bit_cast<uint64_t>(secondsSince2001);
  for (int shift = 56; shift >= 0; shift -= 8) date += static_cast<char>((bits >> shift) & 0xFF);
  return handMadeBinary(underKey({date}, 1));
}

std::string xmlWithValue(const std::string& element) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>k</key>" +
         element + "</dict></plist>\n";
}

// Dates keep their stored seconds, before 2001 and long after 2038 and 2069 alike.
TEST_F(SuiteFiles, DatesReadAsSecondsSince1970) {
  struct Case {
    const char* name;
    std::string bytes;
    double since1970;
  };
  // 2001-01-01 is 978307200 seconds after 1970, and the binary form counts from there: 3124137600
  // + 978307200 = 4102444800, the start of 2100. The XML rows reach the same instants from text.
  const Case cases[] = {
      {"binary 2001", binaryDate(0), 978307200.0},
      {"xml 2001", xmlWithValue("<date>2001-01-01T00:00:00Z</date>"), 978307200.0},
      {"binary half a second before 2001", binaryDate(-0.5), 978307199.5},
      {"binary 2100", binaryDate(3124137600.0), 4102444800.0},
      {"xml 2100", xmlWithValue("<date>2100-01-01T00:00:00Z</date>"), 4102444800.0},
      {"xml 1900", xmlWithValue("<date>1900-01-01T00:00:00Z</date>"), -2208988800.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(c.bytes);
    // The store is a temporary, gone after this line; the returned pointer keeps the tree alive
    // for the checks below.
    const auto root = FileSuiteStore(paths(), files).suite(kSuite);
    ASSERT_NE(root->find("k"), nullptr);
    EXPECT_EQ(root->find("k")->asDate(), c.since1970);
  }
}

// Integers are signed 64-bit: one beyond that range is no integer at all (never a negative
// count). The binary form's 128-bit integers: BinaryPlistTest.WideIntegers.
TEST_F(SuiteFiles, IntegersBeyondTheSignedRangeAreNoIntegers) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<int64_t> expected;
  };
  // The limits of the signed range are accepted, and the next value up, 9223372036854775808, is
  // not. It must not wrap round to INT64_MIN.
  const Case cases[] = {
      {"xml largest", xmlWithValue("<integer>9223372036854775807</integer>"), INT64_MAX},
      {"xml smallest", xmlWithValue("<integer>-9223372036854775808</integer>"), INT64_MIN},
      {"xml one past the largest", xmlWithValue("<integer>9223372036854775808</integer>"),
       std::nullopt},
      {"xml largest unsigned", xmlWithValue("<integer>18446744073709551615</integer>"),
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(c.bytes);
    const auto root = FileSuiteStore(paths(), files).suite(kSuite);
    ASSERT_NE(root->find("k"), nullptr);
    EXPECT_EQ(root->find("k")->asExactInteger(), c.expected);
    // The kind must agree with the answer: a number beyond the range is still found under its key,
    // but not as an integer.
    EXPECT_EQ(root->find("k")->kind() == PlistValue::Kind::integer, c.expected.has_value());
  }
}

// Unreadable input is an empty suite, printing nothing; readSuite says why it was refused (a
// missing file is no refusal), the same while the file stays the same, without its path.
TEST_F(SuiteFiles, UnreadableInputIsAnEmptySuiteWithoutOutput) {
  // Valid files to cut short: taking ten bytes off the binary one cuts into its 32-byte trailer.
  const std::string validBinary = test::plistBytes(pDict({{"k", pText("v")}}), PlistForm::binary);
  const std::string validXml = test::plistBytes(pDict({{"k", pText("v")}}), PlistForm::xml);
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // nothing: no file at all
  };
  // The hand-made rows each break one rule. Under underKey the value is object 2, so arrayOf(1, 2,
  // 1) contains itself, and a reference to 7 points past the three objects. The string marked 5F
  // 10 FF announces 255 characters but has three. The non-text key is an integer object.
  const Case cases[] = {
      {"missing file", std::nullopt},
      {"empty file", std::string()},
      {"truncated binary", validBinary.substr(0, validBinary.size() - 10)},
      {"binary header only", std::string("bplist00")},
      {"truncated xml", validXml.substr(0, validXml.size() / 2)},
      {"garbage", std::string("\x01\x02not a plist at all\xff", 22)},
      {"array root", test::plistBytes(pArray({pText("a")}), PlistForm::binary)},
      {"text root xml", test::plistBytes(pText("just text"), PlistForm::xml)},
      {"self-referencing array", handMadeBinary(underKey({arrayOf(1, 2, 1)}, 1))},
      {"reference out of range", handMadeBinary(underKey({arrayOf(1, 7, 1)}, 1))},
      {"top object out of range", handMadeBinary({std::string(1, '\x09')}, 3)},
      {"binary nested too deep", deepBinary(200000)},
      {"xml nested too deep", deepXml(1000000)},
      {"unknown marker", handMadeBinary(underKey({std::string(1, '\x70')}, 1))},
      {"non-text dictionary key",
       handMadeBinary({std::string("\xD1\x01\x02", 3), std::string(1, '\x10') + '\x01',
                       std::string(1, '\x09')})},
      {"string running past the objects",
       handMadeBinary(underKey({std::string("\x5F\x10\xFF") + "abc"}, 1))},
      {"newer binary version", "bplist15" + validBinary.substr(8)},
      // libplist would cut the text short at the first byte that is not UTF-8.
      {"xml that is not UTF-8", xmlWithValue("<string>caf\xE9 au lait</string>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous row's file, so that the row without bytes really reads a missing one.
    std::filesystem::remove(file());
    if (c.bytes) writeBytes(*c.bytes);
    FileSuiteStore store(paths(), files);
    // The capture ends before the first assertion, so a failure message is still printed and does
    // not count as output of the store.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const auto root = store.suite(kSuite);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->empty());
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    const auto read = store.readSuite(kSuite);
    // Only the row without a file may succeed; suite() gives an empty tree for all of them, so
    // readSuite is what tells a refusal from a missing file.
    EXPECT_EQ(read.ok(), !c.bytes.has_value()) << read.status().message();
    if (read.ok()) continue;
    // A second read of the unchanged file must report the same status.
    EXPECT_EQ(store.readSuite(kSuite).status(), read.status());
    EXPECT_FALSE(read.status().message().empty());
    EXPECT_EQ(read.status().message().find('\n'), std::string::npos);
    EXPECT_EQ(read.status().message().find(dir.path().string()), std::string::npos);
  }
}

TEST_F(SuiteFiles, MissingContainerOrAFolderInPlaceOfTheFile) {
  FileSuiteStore store(paths(), files);
  EXPECT_TRUE(store.suite(kSuite)->empty());
  EXPECT_TRUE(store.readSuite(kSuite).ok());
  // Makes a folder at the file's own path. The same store has just read this path as missing, so
  // it must notice the change.
  std::filesystem::create_directories(file());
  EXPECT_TRUE(store.suite(kSuite)->empty());
  EXPECT_EQ(store.readSuite(kSuite).status().message(), "the file is not a regular file");
  // Names that would lead out of the preferences folder are no suites.
  EXPECT_TRUE(store.suite("../x")->empty());
  EXPECT_TRUE(store.suite("")->empty());
}

TEST_F(SuiteFiles, NestingAndSizeWithinTheLimitsIsRead) {
  writeBytes(deepXml(100));
  EXPECT_TRUE(parsePlist(deepXml(100)));
  EXPECT_TRUE(parsePlist(deepBinary(100)));
  // Objects referenced many times are read once and shared: 15^12 paths, 14 objects.
  const auto shared = parsePlist(sharedReferenceBomb(12));
  ASSERT_TRUE(shared);
  // Points into the tree held by shared and moves one array deeper each round, so shared must
  // outlive the walk. After twelve rounds it stands on the final true.
  const PlistValue* level = shared->asDictionary()->find("k");
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(level->asArray());
    ASSERT_EQ(level->asArray()->size(), 15u);
    // Compares the addresses of the two arrays, not their contents, which shows that the first and
    // last reference share one object. In the last round both are null, because the elements are
    // booleans.
    EXPECT_EQ(level->asArray()->front().asArray(), level->asArray()->back().asArray());
    level = &level->asArray()->front();
  }
  EXPECT_EQ(level->asBoolean(), true);
  // A file over the size limit is not read at all.
  const std::string bytes =
      test::plistBytes(pDict({{"k", pText(std::string(4096, 'x'))}}), PlistForm::binary);
  // The text alone has 4096 characters, so the file exceeds the 1024-byte limit below, while the
  // default limits accept it.
  writeBytes(bytes);
  PlistLimits small;
  small.maxBytes = 1024;
  EXPECT_TRUE(FileSuiteStore(paths(), files, small).suite(kSuite)->empty());
  EXPECT_EQ(FileSuiteStore(paths(), files).suite(kSuite)->size(), 1u);
}

TEST_F(SuiteFiles, ParsesOnceWhileTheFileIsUnchanged) {
  test::writeSuite(dir.path() / "container", pDict({{"k", pText("one")}}), PlistForm::binary);
  FileSuiteStore store(paths(), files);
  const auto first = store.suite(kSuite);
  const auto second = store.suite(kSuite);
  // The same address means that the second call handed out the tree already parsed, as the parse
  // count confirms.
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(store.parseCount(), 1u);

  // Replaced by a rename, as the app writes it: seen on the next read.
  test::writeSuite(dir.path() / "container", pDict({{"k", pText("two")}}), PlistForm::xml);
  const auto third = store.suite(kSuite);
  EXPECT_EQ(*third->find("k")->asString(), "two");
  EXPECT_EQ(store.parseCount(), 2u);
  // The earlier tree stays valid for whoever still holds it.
  EXPECT_EQ(*first->find("k")->asString(), "one");

  // Rewritten in place with another size: seen too.
  {
    // The inner block closes the stream before the store reads. The new text is longer than "two",
    // so the size changes even if the file's time does not.
    std::ofstream out(file(), std::ios::binary | std::ios::trunc);
    out << test::plistBytes(pDict({{"k", pText("three!")}}), PlistForm::xml);
  }
  EXPECT_EQ(*store.suite(kSuite)->find("k")->asString(), "three!");

  // Removed: empty.
  std::filesystem::remove(file());
  EXPECT_TRUE(store.suite(kSuite)->empty());
}

TEST_F(SuiteFiles, AnotherContainerIsReadFromThenOn) {
  test::writeSuite(dir.path() / "container", pDict({{"k", pText("one")}}), PlistForm::binary);
  test::writeSuite(dir.path() / "other journal", pDict({{"k", pText("two")}}), PlistForm::xml);
  FileSuiteStore store(paths(), files);
  // Reading the first container before the switch gives the store a tree that it must not return
  // for the next one.
  EXPECT_EQ(*store.suite(kSuite)->find("k")->asString(), "one");
  store.setGroupContainer(dir.path() / "other journal");
  EXPECT_EQ(*store.suite(kSuite)->find("k")->asString(), "two");
  // One with no suite: empty, not the earlier folder's.
  store.setGroupContainer(dir.path() / "nothing here");
  EXPECT_TRUE(store.suite(kSuite)->empty());
}

TEST(PlistDictionaryTest, LookupInSmallAndIndexedDictionaries) {
  // One size for a small dictionary and one for a large one, so that lookup has to behave the same
  // at both.
  for (size_t size : {3u, 40u}) {
    std::vector<PlistDictionary::Item> items;
    for (size_t i = 0; i < size; ++i)
      items.emplace_back("key" + std::to_string(i), PlistValue::integer(static_cast<int64_t>(i)));
    items.emplace_back("key1", PlistValue::integer(-1));  // stored twice: the later counts
    const PlistDictionary dict(std::move(items));
    SCOPED_TRACE(size);
    EXPECT_EQ(dict.find("key0")->asExactInteger(), 0);
    EXPECT_EQ(dict.find("key1")->asExactInteger(), -1);
    EXPECT_EQ(dict.find("key2")->asExactInteger(), 2);
    EXPECT_EQ(dict.find("key" + std::to_string(size - 1))->asExactInteger(),
              static_cast<int64_t>(size - 1));
    // "key" is the start of every stored key, so a lookup that compared only prefixes would
    // wrongly find it.
    EXPECT_EQ(dict.find("key"), nullptr);
    EXPECT_EQ(dict.find(""), nullptr);
    EXPECT_EQ(dict.find("zzz"), nullptr);
    EXPECT_EQ(dict.items().front().first, "key0");  // stored order kept
  }
}

TEST(PlistValueTest, EqualityIsDeepAndEveryValueEqualsACopy) {
  const PlistValue nan = PlistValue::real(NAN);
  struct Case {
    PlistValue a, b;
    bool equal;
  };
  // Unlike the language's own comparison, NaN equals NaN here, also inside an array, but only
  // within one kind. Zero equals negative zero, and the integer 2 differs from the real 2.0.
  const Case cases[] = {
      {nan, PlistValue::real(NAN), true},
      {PlistValue::dateSince2001(NAN), PlistValue::dateSince2001(NAN), true},
      {nan, PlistValue::real(0), false},
      {nan, PlistValue::dateSince2001(NAN), false},  // another kind
      {PlistValue::real(0.0), PlistValue::real(-0.0), true},
      {PlistValue::array(PlistArray{nan}), PlistValue::array(PlistArray{PlistValue::real(NAN)}),
       true},
      {PlistValue::integer(2), PlistValue::real(2.0), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.a == c.b, c.equal);

  // A binary list whose top object is a NaN real reads as a value equal to itself.
  const std::string bytes = std::string("bplist00") + "\x23" +
                            std::string("\xff\xff\x60\x90\x00\x06\x03\x95", 8) + "\x08" +
                            std::string(6, '\0') + "\x01\x01" + std::string(7, '\0') + "\x01" +
                            std::string(8, '\0') + std::string(7, '\0') + "\x11";
  // The eight header bytes, the real's marker and its eight bytes place the offset table at 17,
  // which is the 11 (hexadecimal) that ends the trailer. The table's only entry is 8, where the
  // real starts.
  const auto value = parsePlist(bytes);
  ASSERT_TRUE(value);
  ASSERT_TRUE(value->asReal().has_value());
  EXPECT_TRUE(std::isnan(*value->asReal()));
  // A plain comparison of doubles would be false here, since NaN differs from itself.
  EXPECT_TRUE(*value == *value);
}

TEST(PlistValueTest, ExactIntegers) {
  struct Case {
    PlistValue value;
    std::optional<int64_t> expected;
  };
  // The range is lopsided: 9223372036854775808.0 is one past INT64_MAX and gives nothing, while
  // its negative is exactly INT64_MIN. Casting an out-of-range real or a NaN to an integer is
  // undefined in C++, so these must be ruled out before converting. Booleans and numeric text are
  // not converted.
  const Case cases[] = {
      {PlistValue::integer(7), 7},
      {PlistValue::real(2.0), 2},
      {PlistValue::real(-0.0), 0},
      {PlistValue::real(2.5), std::nullopt},
      {PlistValue::real(9223372036854775808.0), std::nullopt},
      {PlistValue::real(-9223372036854775808.0), INT64_MIN},
      {PlistValue::real(NAN), std::nullopt},
      {PlistValue::real(INFINITY), std::nullopt},
      {PlistValue::boolean(true), std::nullopt},
      {PlistValue::string("3"), std::nullopt},
      {PlistValue(), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.asExactInteger(), c.expected);
}

TEST_F(SuiteFiles, ConcurrentReadersSeeWholeSuitesWhileTheFileIsReplaced) {
  auto suiteWith = [](int generation) {
    plist_t entries = plist_new_array();
    // Every entry repeats the generation number, so a tree mixed from two versions shows itself as
    // an entry that differs from its own "generation".
    for (int i = 0; i < 200; ++i) plist_array_append_item(entries, pInt(generation));
    // A different size for every generation, so that no two versions look alike on disk.
    return pDict({{"generation", pInt(generation)},
                  {"padding", pText(std::string(static_cast<size_t>(generation), '.'))},
                  {"entries", entries}});
  };
  // The first suite must exist before the readers start, because they use the results of find
  // without checking for null.
  test::writeSuite(dir.path() / "container", suiteWith(0), PlistForm::binary);
  FileSuiteStore store(paths(), files);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        // Each pass holds its own pointer, so the tree stays valid while the store moves on to a
        // newer file.
        const auto root = store.suite(kSuite);
        const auto generation = root->find("generation")->asExactInteger();
        for (const PlistValue& v : *root->find("entries")->asArray())
          if (v.asExactInteger() != generation) ++torn;
      }
    });
  }
  // Odd generations are XML and even ones binary, so readers also meet a change of form with every
  // replacement.
  for (int g = 1; g <= 30; ++g)
    test::writeSuite(dir.path() / "container", suiteWith(g),
                     g % 2 ? PlistForm::xml : PlistForm::binary);
  stop = true;
  // Joining comes before the checks: the readers use the store and both atomics by reference, and
  // the mismatch count is final only once they have ended.
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
  // With no more writes to come, a new read must give the last generation, not a tree kept from an
  // earlier one.
  EXPECT_EQ(store.suite(kSuite)->find("generation")->asExactInteger(), 30);
}

}  // namespace
}  // namespace hw::plist
