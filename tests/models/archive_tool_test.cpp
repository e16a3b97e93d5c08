/*
 * Checks the two ways of printing a keyed archive as JSON: dump() shows the stored objects as they
 * are, while readRecord() decodes the root as a named record class and prints its fields. Input
 * comes from real archives on disk, from records passed through KeyedArchiver, and from
 * RawArchive, which builds object by object what the archiver would not write. Results are mostly
 * compared as parsed JSON, so layout does not matter; exact text is used where parsing would hide
 * a difference. Failures share one form: exit code 1, no output and a one-line error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "archive/archive_commands.h"
#include "archive/archive_json.h"
#include "models/archive_test_support.h"
#include "models/entry_model.h"
#include "models/profile_model.h"
#include "models/raw_archive.h"
#include "models/weather_model.h"

namespace hw::archive {
namespace {

using test::RawArchive;

// Real archives written by other programs; the tests skip when the folder is not there.
std::filesystem::path interopDir() {
  // The environment variable wins over the macro of the same name, so the folder can be changed
  // without a rebuild.
  if (const char* dir = std::getenv("HEARTWELL_SHARED_DIR")) {
    return std::filesystem::path(dir) / "interop/keyed-archives";
  }
  return HEARTWELL_SHARED_DIR "/interop/keyed-archives";
}

// A file that cannot be read is reported here without stopping the test, since a fatal assertion
// cannot be used in a function that returns a value. The caller then goes on with empty bytes.
std::vector<uint8_t> interopFile(const std::string& name) {
  auto bytes = readArchiveFile(interopDir() / name);
  EXPECT_TRUE(bytes) << bytes.status().message();
  return bytes ? *bytes : std::vector<uint8_t>();
}

// The dump decodes no record: it hands the codec a clock and a console it never reads.
CommandResult dump(std::span<const uint8_t> bytes) {
  test::TestEnv env;
  return dumpArchive(bytes, env.clock, env.console);
}

TEST(InteropArchiveTest, DumpsArchivesWrittenByOtherPrograms) {
  if (!std::filesystem::exists(interopDir())) GTEST_SKIP() << "no interop archives";
  struct Case {
    std::string file;
    std::string expected;  // JSON
  };
  const std::vector<Case> cases = {
      // Custom class with in-place integer and boolean, nested array.
      {"mw-note.plist",
       R"({"$class":"Note","array":["Hello, World!",42,true],"author":"Michael Wright",
           "title":"Some cool title","published":true,"date":2025})"},
      // A mutable array that contains itself.
      {"mw-circularReference.plist", R"([{"$cycle":1}])"},
      // A class dictionary with only "$classname"; data; a real.
      {"kz-scalarTypes.bin.plist",
       R"({"$class":"TestDummy","typeString":"foo bar","data":{"$data":"Zm9vYmFy"},
           "typeFloat":3.14,"typeInt":42,"typeBool":true})"},
      // "$top" with "$0", "$1", … and no "root".
      {"dp-primitives.bin",
       R"({"$0":1,"$1":1,"$2":1.0,"$3":1.5,"$4":{"$data":"YXNkZmFzZGZhZHNmYWRzZg=="},"$5":true,
           "$6":"Hello, World!","$7":"Hello, World!","$8":"Hello, World!","$9":false,
           "$10":false,"$11":42})"},
      {"kz-null.bin.plist", "null"},
      // A module-qualified class name.
      {"kz-emptyObjectExtended.bin.plist", R"({"$class":"TestDummyExtended"})"},
      // The same object referenced twice is printed twice (it is no cycle).
      {"kz-reference.bin.plist",
       R"({"copyOne":{"$class":"NSURL","NS.base":null,"NS.relative":"https://example.com/foo/bar?a=b#hash"},
           "copyTwo":{"$class":"NSURL","NS.base":null,"NS.relative":"https://example.com/foo/bar?a=b#hash"}})"},
      {"mw-simpleDict.plist",
       R"({"Array key":[1,2,3],"First key":"First value","Second key":"Second value"})"},
      {"mw-simpleArray.plist", R"(["value1","value2",["innerValue3","innerValue4"]])"},
      {"bpy-recursive_archive.plist",
       R"({"$class":"crap.Foo","title":"hello","recursive":{"$class":"crap.Foo","title":"yo","recursive":null}})"},
      {"scf-2016-NSKeyedUnarchiver-ComplexTest.plist",
       R"({"array":[null,"hello",34545,{"key":"val"}],"string":"hello",
           "url":{"$class":"NSURL","NS.base":{"$class":"NSURL","NS.base":null,"NS.relative":"https://www.swift.org"},
                  "NS.relative":"index.xml"},
           "uuid":{"$class":"NSUUID","NS.uuidbytes":{"$data":"cdwGjjQgRf+RnjomfVXsIg=="}}})"},
      {"scf-macOS10.14-NSMeasurement-Length.archive",
       R"({"$class":"NSMeasurement","NS.unit":{"$class":"NSUnitLength","NS.specifier":1287,
           "NS.converter":{"$class":"NSUnitConverterLinear","NS.coefficient":1609.34,"NS.constant":0.0},
           "NS.symbol":"mi"},"NS.value":45.0})"},
  };
  for (const auto& c : cases) {
    const auto result = dump(interopFile(c.file));
    // This has to be fatal: a failed dump leaves its output empty, and there would be nothing to
    // parse on the next line.
    ASSERT_EQ(result.exitCode, 0) << c.file << ": " << result.error;
    EXPECT_EQ(Json::parse(result.output), Json::parse(c.expected)) << c.file;
  }

  // Dates print in ISO 8601 UTC; strings keep their UTF-8.
  const auto formatter =
      dump(interopFile("scf-macOS10.14-DateIntervalFormatter-ValuesSetWithoutTemplate.archive"));
  ASSERT_EQ(formatter.exitCode, 0);
  const Json json = Json::parse(formatter.output);
  // The date lies far before 2001, where archive time starts, so this also covers a large negative
  // number of seconds.
  EXPECT_EQ(json["NS.calendar"]["NS.gstartdate"],
            Json::parse(R"({"$date":"1582-10-15T00:00:00Z"})"));
  EXPECT_EQ(json["NS.dateTemplateFromStyles"], "y年M月d日");
  // For these two archives only success is checked, not what is printed.
  EXPECT_EQ(dump(interopFile("scf-macOS10.14-NSAttributedString.archive")).exitCode, 0);
  EXPECT_EQ(dump(interopFile("scf-macOS10.14-ByteCountFormatter-AllFieldsSet.archive")).exitCode,
            0);
}

// Reals keep a decimal point and integers stay integers in the printed text.
TEST(ArchiveDumpTest, PrintsNumbersAsStored) {
  RawArchive raw;
  raw.setRoot(raw.addObject("N", {{"i", RawArchive::integer(2)},
                                  {"r", RawArchive::real(2.0)},
                                  {"n", RawArchive::integer(-3)}}));
  const auto result = dump(raw.bytes());
  ASSERT_EQ(result.exitCode, 0);
  // Compared as text because parsed JSON numbers 2 and 2.0 are equal, which would hide a real
  // printed as an integer.
  EXPECT_EQ(result.output, "{\n  \"$class\": \"N\",\n  \"i\": 2,\n  \"r\": 2.0,\n  \"n\": -3\n}\n");
}

// Values JSON has no literal for print explicitly, never as null (which is nil): the reals
// inf, -inf and NaN as {"$real": ...}, apart from a text "inf"; integers above the signed
// 64-bit range with all their digits.
TEST(ArchiveDumpTest, NonFiniteRealsAndBigIntegersAreExplicit) {
  RawArchive raw;
  // Added before the root because the root refers to it by the uid returned here. Its infinite
  // time must come out nested, as {"$date":{"$real":"inf"}}.
  const uint64_t forever = raw.addObject("NSDate", {{"NS.time", RawArchive::real(INFINITY)}});
  // INT64_MAX is 2^63 - 1, and the two integers after it are 2^63 and 2^64 - 1, which fit only an
  // unsigned 64-bit value. Uid 0 is the archive's null object, so "nil" is the one field here that
  // may print as null.
  raw.setRoot(raw.addObject(
      "N", {{"inf", RawArchive::real(INFINITY)},
            {"minusInf", RawArchive::real(-INFINITY)},
            {"nan", RawArchive::real(NAN)},
            {"text", RawArchive::string("inf")},
            {"largest", RawArchive::integer(INT64_MAX)},
            {"justBeyond", RawArchive::fromXml("<integer>9223372036854775808</integer>")},
            {"biggest", RawArchive::fromXml("<integer>18446744073709551615</integer>")},
            {"forever", RawArchive::uid(forever)},
            {"nil", RawArchive::uid(0)}}));
  const auto result = dump(raw.bytes());
  ASSERT_EQ(result.exitCode, 0) << result.error;
  // Compared as text: JSON values compare an unsigned 2^64 - 1 equal to a signed -1.
  EXPECT_EQ(Json::parse(result.output).dump(), Json::parse(R"({"$class":"N",
      "inf":{"$real":"inf"},"minusInf":{"$real":"-inf"},"nan":{"$real":"nan"},"text":"inf",
      "largest":9223372036854775807,"justBeyond":9223372036854775808,
      "biggest":18446744073709551615,"forever":{"$date":{"$real":"inf"}},"nil":null})")
                                                   .dump());
}

TEST(ArchiveDumpTest, DictionaryKeysThatAreNotStringsPrintAsText) {
  RawArchive raw;
  // An archived dictionary is two parallel arrays of references: the key at position i belongs to
  // the object at position i. JSON allows only text as a key, so the integer 7 and the boolean
  // true must turn into "7" and "true".
  plist_t keys = plist_new_array();
  plist_array_append_item(keys, RawArchive::uid(raw.add(RawArchive::integer(7))));
  plist_array_append_item(keys, RawArchive::uid(raw.add(RawArchive::boolean(true))));
  plist_t values = plist_new_array();
  plist_array_append_item(values, RawArchive::uid(raw.addString("seven")));
  plist_array_append_item(values, RawArchive::uid(raw.addString("yes")));
  raw.setRoot(raw.addObject("NSMutableDictionary", {{"NS.keys", keys}, {"NS.objects", values}}));
  const auto result = dump(raw.bytes());
  ASSERT_EQ(result.exitCode, 0);
  EXPECT_EQ(Json::parse(result.output), Json::parse(R"({"7":"seven","true":"yes"})"));
}

TEST(ArchiveDumpTest, RecordsPrintAsPlainObjects) {
  // A dump knows nothing of the record class, so the names printed are the keys under which the
  // archiver stored the fields.
  models::QuoteModel quote("q1", "Hi", "Me");
  const auto result = dump(models::KeyedArchiver::archivedData(quote));
  ASSERT_EQ(result.exitCode, 0);
  EXPECT_EQ(Json::parse(result.output),
            Json::parse(R"({"$class":"QuoteModel","uid":"q1","quote":"Hi","author":"Me"})"));
}

TEST(ArchiveDumpTest, BadInputIsOneLineOfError) {
  const std::string notPlist = "just text";
  RawArchive deep;
  const auto cls = deep.addClass("NSArray");
  // Builds a chain of nested arrays. Uids are handed out in order, so the object of turn i gets
  // cls + 1 + i and lists cls + 2 + i, the one made in the next turn. This holds only while
  // nothing else is added between the class and the loop.
  for (uint64_t i = 0; i < 300; ++i) {
    plist_t items = plist_new_array();
    plist_array_append_item(items, RawArchive::uid(cls + 2 + i));
    deep.addObject(cls, {{"NS.objects", items}});
  }
  // The root is the outermost array, so the dump has to descend through the whole chain.
  deep.setRoot(cls + 1);
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
      {"not a plist", std::vector<uint8_t>(notPlist.begin(), notPlist.end())},
      {"too deep", deep.bytes()},
  };
  for (const auto& [name, bytes] : cases) {
    const auto result = dump(bytes);
    EXPECT_EQ(result.exitCode, 1) << name;
    EXPECT_TRUE(result.output.empty()) << name;
    EXPECT_FALSE(result.error.empty()) << name;
    // Even a newline at the very end of the message would fail here.
    EXPECT_EQ(result.error.find('\n'), std::string::npos) << name;
  }
}

// Feeds readRecord() with the standard class table, which it needs, unlike dump(), to turn
// archived classes into records. Each test gets a fixture, and so an environment, of its own.
struct ReadRecordTest : ::testing::Test {
  CommandResult read(const std::string& record, const std::vector<uint8_t>& bytes) {
    return readRecord(record, bytes, models::ClassTable::standard(), env.clock, env.console);
  }
  test::TestEnv env;
};

TEST_F(ReadRecordTest, PrintsFieldsByTheirCodeNames) {
  // Only some fields are set, to show both kinds of absence: an optional value without content
  // prints as null, an empty list as []. The emoji prints as the name of its enumerator, not as a
  // number.
  models::EntryModel entry("e1", 100);
  entry.emoji = models::EmojiType::blow;
  entry.photos = {models::EntryItemPhotoModel("p1", "https://x/a.jpg")};
  const auto result = read("EntryModel", models::KeyedArchiver::archivedData(entry));
  ASSERT_EQ(result.exitCode, 0) << result.error;
  EXPECT_EQ(Json::parse(result.output), Json::parse(R"({
    "uid":"e1","timespan":100,"emoji":"blow","location":null,"font":null,"weather":null,
    "quote":null,"texts":[],"photos":[{"uid":"p1","url":"https://x/a.jpg","gs":null,"timespan":null}]})"));

  models::ProfileModel profile("u1", 5,
                               models::HeartwellImportStatus::importSuccessfulConfirmedByUser);
  profile.birthday = models::BirthdayModel("b1", true);
  // 86400000 ms is 24 · 3600 · 1000, one day after the start of 1970, hence 1970-01-02 in the
  // printed dateString.
  profile.birthday->setDate(models::BirthdayDate(std::chrono::milliseconds(86400000)));
  const auto printed = read("ProfileModel", models::KeyedArchiver::archivedData(profile));
  ASSERT_EQ(printed.exitCode, 0) << printed.error;
  const Json json = Json::parse(printed.output);
  EXPECT_EQ(json["heartwellImportStatus"], "importSuccessfulConfirmedByUser");
  // This field and weatherTempType are not set by the test, yet they print a named value, while
  // the unset loginType prints as null.
  EXPECT_EQ(json["importByEarlyVersion"], "importCompleteByEarlyVersion");
  EXPECT_EQ(json["weatherTempType"], "celsius");
  EXPECT_EQ(json["loginType"], nullptr);
  // The milliseconds are printed even when they are zero, unlike in isoDate(), which leaves them
  // out for whole seconds.
  EXPECT_EQ(json["birthday"]["dateString"], "1970-01-02T00:00:00.000Z");
  EXPECT_EQ(json["birthday"]["changeCount"], 0);
}

TEST_F(ReadRecordTest, NonFiniteRealsOfARecordAreExplicit) {
  // The same {"$real": ...} form as in a dump, reached through a decoded record. Since it holds
  // text, the comparison below also works for NaN, which as a number is not equal to itself.
  models::WeatherModel weather("w1");
  weather.kelvin = INFINITY;
  weather.fahrenheit = -INFINITY;
  weather.celsius = NAN;
  const auto result = read("WeatherModel", models::KeyedArchiver::archivedData(weather));
  ASSERT_EQ(result.exitCode, 0) << result.error;
  EXPECT_EQ(Json::parse(result.output), Json::parse(R"({"uid":"w1","kelvin":{"$real":"inf"},
      "fahrenheit":{"$real":"-inf"},"celsius":{"$real":"nan"},"icon":null})"));
}

TEST_F(ReadRecordTest, BadInputIsOneLineOfError) {
  // The class is the one asked for, but uid is an integer where the record needs text, so no
  // record comes out of the decoding.
  RawArchive noUid;
  noUid.setRoot(noUid.addObject("ProfileModel", {{"uid", RawArchive::integer(3)}}));
  // An object is there, but under another name than "root". dump() accepts such archives, as the
  // "$0", "$1" case shows; reading a record does not.
  RawArchive noRoot;
  noRoot.setTop("other", RawArchive::uid(noRoot.addString("x")));
  RawArchive scalarRoot;
  scalarRoot.setRoot(scalarRoot.addString("x"));
  // A valid property list whose content is a bare string, so it gets past the first check and
  // fails on the archive structure.
  const std::string text = "<plist><string>x</string></plist>";
  // Each case holds its name, the record asked for, the bytes and a part of the expected message.
  // The class mismatch must name the class that was found. The last case reuses the archive
  // without a root, and must still complain about the record name and not the root.
  const std::vector<std::tuple<std::string, std::string, std::vector<uint8_t>, std::string>> cases =
      {
          {"not a plist", "EntryModel", {'x'}, "not a property list"},
          {"not a keyed archive", "EntryModel", std::vector<uint8_t>(text.begin(), text.end()),
           "not a keyed archive"},
          {"another class", "EntryModel",
           models::KeyedArchiver::archivedData(models::QuoteModel("q")), "QuoteModel"},
          {"profile without uid", "ProfileModel", noUid.bytes(), "no ProfileModel"},
          {"no root", "EntryModel", noRoot.bytes(), "no root"},
          {"root not an object", "EntryModel", scalarRoot.bytes(), "not an object"},
          {"unknown record", "NoteModel", noRoot.bytes(), "unknown record"},
      };
  for (const auto& [name, record, bytes, message] : cases) {
    const auto result = read(record, bytes);
    EXPECT_EQ(result.exitCode, 1) << name;
    EXPECT_TRUE(result.output.empty()) << name;
    EXPECT_NE(result.error.find(message), std::string::npos) << name << ": " << result.error;
    EXPECT_EQ(result.error.find('\n'), std::string::npos) << name;
  }
}

TEST(ArchiveJsonTest, IsoDatesAndBase64) {
  // The argument is seconds since 2001-01-01 UTC. 1970 lies 11323 days earlier, and 11323 · 86400
  // = 978307200.
  EXPECT_EQ(isoDate(0), "2001-01-01T00:00:00Z");
  EXPECT_EQ(isoDate(-978307200.0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(isoDate(0.25), "2001-01-01T00:00:00.250Z");
  // A negative time has to be rounded down to the whole second before the fraction is added: -0.5
  // is second -1 plus 500 ms. Cutting towards zero would land in 2001.
  EXPECT_EQ(isoDate(-0.5), "2000-12-31T23:59:59.500Z");
  // Three bytes fill four characters exactly; a last group of one byte is padded with "==" and one
  // of two bytes with "=".
  EXPECT_EQ(base64(std::vector<uint8_t>{}), "");
  EXPECT_EQ(base64(std::vector<uint8_t>{'f'}), "Zg==");
  EXPECT_EQ(base64(std::vector<uint8_t>{'f', 'o'}), "Zm8=");
  EXPECT_EQ(base64(std::vector<uint8_t>{'f', 'o', 'o'}), "Zm9v");
}

}  // namespace
}  // namespace hw::archive
