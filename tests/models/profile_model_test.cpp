/*
 * Checks how a profile record is read from and written to a keyed archive. The fixture tests build
 * archives by hand: small factories append values to a raw archive, the fixture wraps them in a
 * profile object, and the reader decodes the resulting bytes under a clock fixed at a known
 * second. They pin down which stored forms are accepted and what replaces the others. The last two
 * tests start from a profile in memory instead, one sending it through writer and reader, the
 * other parsing the written bytes with libplist so that reader and writer cannot hide the same
 * mistake.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "models/archive_test_support.h"
#include "models/profile_model.h"
#include "models/raw_archive.h"

namespace hw::models {
namespace {

using test::RawArchive;

// Seconds since 1970 that the fixture sets on the clock. A creation time equal to this value in a
// result means the reader fell back to the clock.
constexpr int64_t kNow = 1'600'000'000;
using MakeValue = std::function<plist_t(RawArchive&)>;

// Returns a recipe rather than a node, because the value must be appended to the same archive
// whose object will refer to it, and that archive exists only once `read` runs. The recipe yields
// the reference, not the string itself.
MakeValue text(std::string value) {
  return [value](RawArchive& r) { return RawArchive::uid(r.addString(value)); };
}
MakeValue number(int64_t value) {
  return [value](RawArchive& r) { return RawArchive::uid(r.add(RawArchive::integer(value))); };
}
MakeValue flag(bool value) {
  return [value](RawArchive& r) { return RawArchive::uid(r.add(RawArchive::boolean(value))); };
}

// Fixes the clock before each test body, so a fallback creation time can be compared exactly.
struct ProfileArchiveTest : ::testing::Test {
  ProfileArchiveTest() { env.clock.set(env::Instant(std::chrono::seconds(kNow))); }

  // A profile with a string uid and the given keys, read back.
  std::optional<ProfileModel> read(const std::vector<std::pair<std::string, MakeValue>>& keys,
                                   bool withUid = true) {
    // Values are appended to the archive while the fields are collected, then the profile object
    // is appended, and only then can the root be set, since it needs that object's index. With the
    // default uid, "u" lands at index 1, right after "$null".
    RawArchive raw;
    std::vector<std::pair<std::string, plist_t>> fields;
    // Tests that supply their own "uid" pass false here; otherwise the key would be listed twice.
    if (withUid) fields.emplace_back("uid", RawArchive::uid(raw.addString("u")));
    for (const auto& [key, make] : keys) fields.emplace_back(key, make(raw));
    raw.setRoot(raw.addObject("ProfileModel", std::move(fields)));
    return test::readRoot<ProfileModel>(raw.bytes(), env);
  }

  test::TestEnv env;
};

// A profile without a usable uid is not read at all, unlike the other keys in these tests, whose
// bad values only cost their own field. A missing key, a number and a reference to index 0, the
// archive's null, are all refused.
TEST_F(ProfileArchiveTest, UidMustBeAString) {
  EXPECT_FALSE(read({}, false));
  EXPECT_FALSE(read({{"uid", number(5)}}, false));
  EXPECT_FALSE(read({{"uid", [](RawArchive&) { return RawArchive::uid(0); }}}, false));
  const auto empty = read({{"uid", text("")}}, false);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->uid, "");
}

TEST_F(ProfileArchiveTest, DefaultsOfAnEmptyProfile) {
  const auto profile = read({});
  ASSERT_TRUE(profile);
  // With nothing but a uid stored, the creation time comes from the clock and the import status is
  // the one for a profile without an object id. Style and temperature unit are set on the expected
  // value because the reader fills them in when their keys are absent.
  ProfileModel expected("u", kNow, HeartwellImportStatus::nilHeartwellUser,
                        ImportTypeLegacy::needsFixingImportedEntriesByEarlyVersion);
  expected.enumerationStyle = EnumerationType::number;
  expected.weatherTempType = WeatherTempType::celsius;
  EXPECT_EQ(*profile, expected);
}

// The creation time may be stored as decimal text or as a number. Text must be a whole signed
// 64-bit decimal: "9223372036854775808" is one past the maximum and falls back to the clock, while
// the same digits with a minus sign are exactly the minimum and are kept. A boolean is not taken
// as 1.
TEST_F(ProfileArchiveTest, CreateAt) {
  const std::vector<std::pair<MakeValue, int64_t>> cases = {
      {text("42"), 42},
      {number(42), 42},
      {text("+42"), 42},
      {text("-5"), -5},
      {text(""), kNow},
      {text(" 1"), kNow},
      {text("12a"), kNow},
      {text("1.5"), kNow},
      {text("9223372036854775808"), kNow},
      {text("-9223372036854775808"), INT64_MIN},
      {flag(true), kNow},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto profile = read({{"createAt", cases[i].first}});
    // An unreadable creation time must not cost the whole profile, so the record is required
    // before its field is compared.
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->createAt, cases[i].second) << "case " << i;
  }
}

// Here only text counts: the number 1 is treated like a missing key, although the creation time
// accepts both forms. Text is compared by its parsed value, so "01" equals "1". Decimals outside 0
// to 2, such as "3" and "-7", give the completed state, whereas text that is no decimal gives the
// same result as an absent key.
TEST_F(ProfileArchiveTest, TypeImport) {
  using I = ImportTypeLegacy;
  const std::vector<std::pair<std::optional<MakeValue>, I>> cases = {
      {std::nullopt, I::needsFixingImportedEntriesByEarlyVersion},
      {text("0"), I::importCompleteByEarlyVersion},
      {text("1"), I::importByEarlyVersionTrue},
      {text("01"), I::importByEarlyVersionTrue},
      {text("2"), I::needsFixingImportedEntriesByEarlyVersion},
      {text("3"), I::importCompleteByEarlyVersion},
      {text("-7"), I::importCompleteByEarlyVersion},
      {text("x"), I::needsFixingImportedEntriesByEarlyVersion},
      {number(1), I::needsFixingImportedEntriesByEarlyVersion},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::vector<std::pair<std::string, MakeValue>> keys;
    // An absent case leaves the key out entirely, which differs from storing a null reference
    // under it.
    if (cases[i].first) keys.emplace_back("typeImport", *cases[i].first);
    const auto profile = read(keys);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->importByEarlyVersion, cases[i].second) << "case " << i;
  }
}

// One stored value is placed under three keys at once, because the same integer means something
// different to each enumeration. For example, 2 is no login type and no temperature unit, so these
// become absent and celsius, yet it is a valid list style. Text and booleans are not converted:
// "1" and true give the same results as a missing key.
TEST_F(ProfileArchiveTest, IntegerEnumerations) {
  struct Case {
    std::optional<MakeValue> value;
    std::optional<LoginType> login;
    WeatherTempType temp;
    EnumerationType style;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, WeatherTempType::celsius, EnumerationType::number},
      {number(0), LoginType::email, WeatherTempType::celsius, EnumerationType::bullet},
      {number(1), LoginType::facebook, WeatherTempType::fahrenheit, EnumerationType::number},
      {number(2), std::nullopt, WeatherTempType::celsius, EnumerationType::nolist},
      {number(3), LoginType::apple, WeatherTempType::celsius, EnumerationType::number},
      {number(7), std::nullopt, WeatherTempType::celsius, EnumerationType::number},
      {number(-1), std::nullopt, WeatherTempType::celsius, EnumerationType::number},
      {text("1"), std::nullopt, WeatherTempType::celsius, EnumerationType::number},
      {flag(true), std::nullopt, WeatherTempType::celsius, EnumerationType::number},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::vector<std::pair<std::string, MakeValue>> keys;
    if (cases[i].value) {
      keys = {{"loginType", *cases[i].value},
              {"weatherTempType", *cases[i].value},
              {"enumerationStyle", *cases[i].value}};
    }
    const auto profile = read(keys);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->loginType, cases[i].login) << "case " << i;
    EXPECT_EQ(profile->weatherTempType, cases[i].temp) << "case " << i;
    EXPECT_EQ(profile->enumerationStyle, cases[i].style) << "case " << i;
  }
}

// Text is matched exactly, including case, against the stored raw value, which can differ from the
// enumerator's name: "confirmedOk" is known, "importSuccessfulConfirmedByUser" is not. Unmatched
// text becomes `unknown`. Only when no text is stored does the object id decide, so
// "fixEntriesFailed" stands even with an id present.
TEST_F(ProfileArchiveTest, ImportStatus) {
  using S = HeartwellImportStatus;
  struct Case {
    std::optional<MakeValue> status;
    bool withObjectId;
    S expected;
  };
  const std::vector<Case> cases = {
      {text("confirmedOk"), false, S::importSuccessfulConfirmedByUser},
      {text("importSuccessfulConfirmedByUser"), false, S::unknown},
      {text("newUser"), false, S::newUser},
      {text("NewUser"), false, S::unknown},
      {text("fixEntriesFailed"), true, S::fixEntriesFailed},
      {std::nullopt, true, S::showFixEntriesASAP},
      {std::nullopt, false, S::nilHeartwellUser},
      {number(0), true, S::showFixEntriesASAP},
      {number(0), false, S::nilHeartwellUser},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::vector<std::pair<std::string, MakeValue>> keys;
    // The id's presence is what these cases vary; its text is the same throughout.
    if (cases[i].withObjectId) keys.emplace_back("heartwellObjectId", text("obj"));
    if (cases[i].status) keys.emplace_back("heartwellImportStatus", *cases[i].status);
    const auto profile = read(keys);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->heartwellImportStatus, cases[i].expected) << "case " << i;
  }
}

TEST_F(ProfileArchiveTest, NestedRecordsOfAnotherClassAreAbsent) {
  // Each use appends a separate birthday object, so the two keys do not share one. The same kind
  // of object is valid under "birthday" and of the wrong class under "reminder", which shows that
  // the class, not the content, causes the refusal.
  const auto birthdayUnderReminder = [](RawArchive& r) {
    return RawArchive::uid(
        r.addObject("BirthdayModel", {{"uid", RawArchive::uid(r.addString("b"))}}));
  };
  const auto profile = read({{"reminder", birthdayUnderReminder},
                             {"birthday", birthdayUnderReminder},
                             {"entries", text("3")},
                             {"reImportIsShow", number(1)}});
  // Wrongly typed optional fields end up absent and leave the rest of the profile readable: text
  // under "entries" and a number under "reImportIsShow" are dropped the same way as the misplaced
  // record.
  ASSERT_TRUE(profile);
  EXPECT_FALSE(profile->reminder);
  ASSERT_TRUE(profile->birthday);
  EXPECT_EQ(profile->birthday->uid, "b");
  EXPECT_FALSE(profile->entries);
  EXPECT_FALSE(profile->reimportWasDisplayedByEarlyVersion);
}

// Shared by the round trip and the key-order test, so a new stored field needs a value here to be
// covered by both. Zero, negative and false values are included to show that they are kept apart
// from absent ones.
ProfileModel fullProfile() {
  ProfileModel profile("u1", -42, HeartwellImportStatus::fixEntriesStarted,
                       ImportTypeLegacy::importByEarlyVersionTrue);
  profile.firstname = "Ada";
  profile.lastname = "L";
  profile.email = "ada@example.org";
  profile.enumerationStyle = EnumerationType::bullet;
  profile.weatherTempType = WeatherTempType::fahrenheit;
  profile.reminder = ReminderModel("r1", true, 3600);
  profile.birthday = BirthdayModel("b1", true);
  // The date must be set for the change count below to survive, since a birthday without a date is
  // written without its count.
  profile.birthday->setDate(BirthdayDate(std::chrono::milliseconds(123456789)));
  profile.birthday->changeCount = 4;
  profile.avatar = UserPhotoModel("a1", "https://x/me.png", "gs://x/me.png");
  profile.loginType = LoginType::apple;
  profile.entries = 10;
  profile.moments = 0;
  profile.mediaEntries = -1;
  profile.emailName = "ada";
  profile.facebookName = "";
  profile.twitterName = "@ada";
  profile.lastExportAt = 99;
  profile.firstEntryCreateTime = 7;
  profile.heartwellObjectValidatedAt = "yesterday";
  profile.heartwellObjectId = "obj";
  profile.reimportWasDisplayedByEarlyVersion = false;
  return profile;
}

// A full profile must come back equal; a sparse one shows where reading deliberately yields
// something else than was written.
TEST(ProfileModelTest, RoundTrip) {
  test::TestEnv env;
  const ProfileModel profile = fullProfile();
  EXPECT_EQ(test::roundTrip(profile, env), profile);

  // The documented exceptions.
  ProfileModel sparse("u2", 0, HeartwellImportStatus::newUser, ImportTypeLegacy::unusedReImport);
  const auto read = test::roundTrip(sparse, env);
  ASSERT_TRUE(read);
  // `unusedReImport` has raw value 3, and the reader maps the text "3" to the completed state, so
  // this value cannot survive a round trip.
  EXPECT_EQ(read->importByEarlyVersion, ImportTypeLegacy::importCompleteByEarlyVersion);
  EXPECT_EQ(read->weatherTempType, WeatherTempType::celsius);
  EXPECT_EQ(read->enumerationStyle, EnumerationType::number);
  // Starting from the written profile and changing just three fields makes the final comparison
  // prove that everything else, absent fields included, came back unchanged.
  ProfileModel expected = sparse;
  expected.importByEarlyVersion = ImportTypeLegacy::importCompleteByEarlyVersion;
  expected.weatherTempType = WeatherTempType::celsius;
  expected.enumerationStyle = EnumerationType::number;
  EXPECT_EQ(*read, expected);
}

TEST(ProfileModelTest, WritesAllKeysInOrderWithTheirStoredForms) {
  const auto bytes = KeyedArchiver::archivedData(fullProfile());
  plist_t archive = nullptr;
  plist_from_memory(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<uint32_t>(bytes.size()), &archive);
  ASSERT_NE(archive, nullptr);
  plist_t objects = plist_dict_get_item(archive, "$objects");
  uint64_t rootUid = 0;
  // The root is found as a reader would find it: "$top" holds a reference under "root", and its
  // number is an index into "$objects".
  plist_get_uid_val(plist_dict_get_item(plist_dict_get_item(archive, "$top"), "root"), &rootUid);
  plist_t root = plist_array_get_item(objects, static_cast<uint32_t>(rootUid));
  std::vector<std::string> keys;
  plist_dict_iter iter = nullptr;
  plist_dict_new_iter(root, &iter);
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(root, iter, &key, &value);
    // libplist signals the end of the dictionary with a null key. Each key is a copy the caller
    // must free, while the value still belongs to the archive.
    if (!key) break;
    keys.emplace_back(key);
    free(key);
  }
  free(iter);
  // The comparison is ordered, so moving a write in the archiving code fails here even if each key
  // is still present.
  EXPECT_EQ(keys, (std::vector<std::string>{"uid",
                                            "firstname",
                                            "lastname",
                                            "email",
                                            "reminder",
                                            "birthday",
                                            "enumerationStyle",
                                            "weatherTempType",
                                            "loginType",
                                            "avatar",
                                            "entries",
                                            "moments",
                                            "mediaEntries",
                                            "facebookName",
                                            "twitterName",
                                            "emailName",
                                            "lastExportAt",
                                            "createAt",
                                            "heartwellObjectValidatedAt",
                                            "heartwellObjectId",
                                            "firstEntryCreateTime",
                                            "typeImport",
                                            "reImportIsShow",
                                            "heartwellImportStatus",
                                            "$class"}));
  // Follows a key's reference to the stored object. The index starts at 0, so a key holding no
  // reference leads to the null entry and fails the checks below.
  auto stored = [&](const char* key) {
    uint64_t uid = 0;
    plist_get_uid_val(plist_dict_get_item(root, key), &uid);
    return plist_array_get_item(objects, static_cast<uint32_t>(uid));
  };
  // For a node that is not a string the pointer stays null and the result is empty; otherwise
  // libplist's copy is freed after it has been duplicated.
  auto textOf = [](plist_t node) {
    char* s = nullptr;
    plist_get_string_val(node, &s);
    std::string out = s ? s : "";
    free(s);
    return out;
  };
  // Creation time and import type are stored as decimal text, whereas the login type is a number
  // and the re-import mark a true boolean. The reader tests above depend on these same forms.
  EXPECT_EQ(textOf(stored("createAt")), "-42");
  EXPECT_EQ(textOf(stored("typeImport")), "1");
  EXPECT_EQ(textOf(stored("heartwellImportStatus")), "fixEntriesStarted");
  uint64_t login = 0;
  plist_get_uint_val(stored("loginType"), &login);
  EXPECT_EQ(login, 3u);
  EXPECT_EQ(plist_get_node_type(stored("reImportIsShow")), PLIST_BOOLEAN);
  // Frees the whole tree, including the nodes borrowed above, so it has to come after the last
  // lookup.
  plist_free(archive);
}

}  // namespace
}  // namespace hw::models
