/*
 * Checks a store of boolean defaults that keeps one property list file per bundle identifier. A
 * fixture sets up a temporary configuration folder, and each test either lets the store create the
 * file or plants bytes there first, then compares the store's answers with what is left on disk.
 * The cases run from a missing file through values of other types to input that a write has to
 * refuse and leave untouched.
 */
#include "plist/plist_defaults_store.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <fstream>
#include <iterator>

#include "env/posix_files.h"
#include "support/temp_dir.h"

namespace hw::plist {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  // A file that cannot be opened gives an empty string, because the iterator over the failed
  // stream starts at its end.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // The temporary stream is flushed and closed at the end of this statement, so the store reads
  // complete bytes afterwards.
  std::ofstream(path, std::ios::binary) << bytes;
}

class PlistDefaultsStoreTest : public ::testing::Test {
 protected:
  // This body runs after every member is built, so the store is constructed while paths is still
  // empty and must look at paths when it is called, not only in its constructor.
  PlistDefaultsStoreTest() {
    paths.configHome = dir.path() / "config" / "heartwell";
    paths.bundleIdentifier = "com.lanternfold.vela";
  }
  fs::path file() const { return paths.defaultsFile(paths.bundleIdentifier); }

  test::TempDir dir;
  env::Paths paths;
  env::PosixFiles files;
  PlistDefaultsStore store{paths, files};
};

TEST_F(PlistDefaultsStoreTest, MissingFileReadsFalseAndAWriteCreatesIt) {
  EXPECT_FALSE(store.boolForKey("UsingSharedKeychain"));
  ASSERT_TRUE(store.setBool("UsingSharedKeychain", true));
  EXPECT_TRUE(store.boolForKey("UsingSharedKeychain"));
  EXPECT_EQ(file(), dir.path() / "config/heartwell/com.lanternfold.vela.plist");
  EXPECT_NE(readFile(file()).find("<key>UsingSharedKeychain</key>"), std::string::npos);
  // Nothing but the file itself is left in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()),
            1);
}

TEST_F(PlistDefaultsStoreTest, EachBundleHasItsOwnFile) {
  ASSERT_TRUE(store.setBool("UsingSharedKeychain", true));
  // Changes the fixture's paths, not the store: the same store must now turn to the other bundle's
  // file, which does not exist.
  paths.bundleIdentifier = "com.lanternfold.vela.HeartwellWidget";
  EXPECT_FALSE(store.boolForKey("UsingSharedKeychain"));
}

TEST_F(PlistDefaultsStoreTest, WriteKeepsOtherKeysAndReadsBinaryFiles) {
  plist_t dict = plist_new_dict();
  // The dictionary takes ownership of the new node, so the single plist_free below releases the
  // whole tree.
  plist_dict_set_item(dict, "Other", plist_new_string("kept"));
  plist_dict_set_item(dict, "Flag", plist_new_bool(1));
  char* bin = nullptr;
  uint32_t length = 0;
  plist_to_bin(dict, &bin, &length);
  writeFile(file(), std::string(bin, length));
  plist_to_bin_free(bin);
  plist_free(dict);

  EXPECT_TRUE(store.boolForKey("Flag"));
  ASSERT_TRUE(store.setBool("UsingSharedKeychain", true));
  // The planted file was binary, so XML text here shows that a write encodes the whole dictionary
  // anew and carries the untouched keys over.
  const std::string xml = readFile(file());
  EXPECT_NE(xml.find("<string>kept</string>"), std::string::npos) << xml;
  EXPECT_TRUE(store.boolForKey("Flag"));
  EXPECT_TRUE(store.boolForKey("UsingSharedKeychain"));
}

TEST_F(PlistDefaultsStoreTest, ValuesOfOtherTypesReadAsTheyWouldAsBooleans) {
  writeFile(file(), R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>one</key><integer>1</integer><key>zero</key><integer>0</integer>
<key>yes</key><string>YES</string><key>no</key><string>nope</string>
<key>list</key><array><true/></array><key>false</key><false/>
</dict></plist>)");
  for (const auto& [key, expected] :
       std::vector<std::pair<std::string, bool>>{{"one", true},
                                                 {"zero", false},
                                                 {"yes", true},
                                                 {"no", false},
                                                 {"list", false},
                                                 {"false", false},
                                                 {"missing", false}}) {
    EXPECT_EQ(store.boolForKey(key), expected) << key;
  }
}

// A file that is not a dictionary is someone's data: reading gives false, and a write fails
// rather than replace it.
TEST_F(PlistDefaultsStoreTest, UnreadableFileIsNeverOverwritten) {
  // The first text cannot be parsed at all; the second parses, but its root is an array. Both must
  // be refused alike.
  for (const std::string& bytes : {std::string("not a plist at all"),
                                   std::string(R"(<plist version="1.0"><array/></plist>)")}) {
    writeFile(file(), bytes);
    EXPECT_FALSE(store.boolForKey("UsingSharedKeychain"));
    EXPECT_FALSE(store.setBool("UsingSharedKeychain", true));
    EXPECT_EQ(readFile(file()), bytes);
  }
}

TEST_F(PlistDefaultsStoreTest, WriteFailsWhenTheFolderCannotBeMade) {
  // The configuration home lies below this path, so a regular file here stops its folders from
  // being created.
  writeFile(dir.path() / "config", "a file where the folder should be");
  EXPECT_FALSE(store.setBool("UsingSharedKeychain", true));
}

}  // namespace
}  // namespace hw::plist
