/*
 * These tests run the file layer against a real temporary folder. They check that an atomic write
 * either replaces the whole file or changes nothing, that reads accept only whole regular files
 * within a size limit, and that a caller's earlier file info can spare a second read. Failures
 * come back as status codes, and folder listings afterwards show whether a temporary file was left
 * behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "env/posix_files.h"
#include "support/temp_dir.h"

namespace hw::env {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the file is flushed and closed before this returns. An existing
// file is cut to nothing first.
void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Sorted, because a folder is listed in no promised order. The folder must exist, as the result is
// used without a check.
std::vector<std::string> namesIn(PosixFiles& files, const fs::path& folder) {
  std::vector<std::string> names;
  for (const DirectoryEntry& entry : *files.list(folder)) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

class FilesTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  PosixFiles files;
};

TEST_F(FilesTest, AtomicWriteReplacesTheFileAndLeavesNothingElse) {
  const fs::path file = dir.path() / "x";
  ASSERT_TRUE(files.writeAtomically(file, "one").ok());
  // The pieces are written one after the other, and an empty one adds nothing: "t", "" and "wo"
  // give "two".
  const std::string_view pieces[] = {"t", "", "wo"};
  WriteOptions options;
  options.fileMode = 0600;
  ASSERT_TRUE(files.writeAtomically(file, pieces, options).ok());

  const auto read = files.readFile(file, 100);
  ASSERT_TRUE(read) << read.status().message();
  EXPECT_EQ(read->bytes, "two");
  EXPECT_EQ(read->info.type, FileInfo::Type::regular);
  EXPECT_EQ(read->info.size, 3u);
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // The listing would also show a temporary file left by either write.
  EXPECT_EQ(namesIn(files, dir.path()), std::vector<std::string>{"x"});
}

TEST_F(FilesTest, MissingFoldersAreMadeWhenAsked) {
  const fs::path file = dir.path() / "a" / "b" / "x";
  // Without createFolders a missing parent folder is an error and is not made silently.
  EXPECT_EQ(files.writeAtomically(file, "x").code(), StatusCode::notFound);
  WriteOptions options;
  options.createFolders = true;
  options.folderMode = 0700;
  ASSERT_TRUE(files.writeAtomically(file, "x", options).ok());
  EXPECT_EQ(fs::status(dir.path() / "a" / "b").permissions(), fs::perms::owner_all);
  EXPECT_EQ(files.readFile(file, 10)->bytes, "x");
}

// A write that fails anywhere leaves the file as it was and no temporary file behind.
TEST_F(FilesTest, AFailedWriteChangesNothing) {
  // The name is taken by a folder that holds something: the rename fails.
  fs::create_directories(dir.path() / "taken" / "inside");
  // A file cannot be renamed over a folder, so this write fails at its last step, when the new
  // content has already been written elsewhere.
  const Status renamed = files.writeAtomically(dir.path() / "taken", "x");
  EXPECT_FALSE(renamed.ok());
  // The message has to name the path, so that a failure can be traced to its file.
  EXPECT_NE(renamed.message().find("taken"), std::string::npos) << renamed.message();
  // A file where a folder on the way should be: no folder can be made.
  writeFile(dir.path() / "plain", "kept");
  WriteOptions options;
  options.createFolders = true;
  // "plain" is a regular file, so "plain/sub" cannot be created beneath it.
  EXPECT_FALSE(files.writeAtomically(dir.path() / "plain" / "sub" / "x", "x", options).ok());

  EXPECT_EQ(namesIn(files, dir.path()), (std::vector<std::string>{"plain", "taken"}));
  EXPECT_EQ(namesIn(files, dir.path() / "taken"), std::vector<std::string>{"inside"});
  EXPECT_EQ(files.readFile(dir.path() / "plain", 10)->bytes, "kept");
}

// Reads give the whole regular file or a status at once; nothing blocks.
TEST_F(FilesTest, ReadsOnlyWholeRegularFiles) {
  writeFile(dir.path() / "ten", "0123456789");
  fs::create_directory(dir.path() / "folder");
  // Opening a FIFO for reading normally blocks until a writer comes, so a reader that did not
  // guard against it would hang the test here.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir.path() / "gone", dir.path() / "dangling");
  fs::create_symlink(dir.path() / "ten", dir.path() / "link");
  struct Case {
    const char* name;
    uint64_t maxBytes;
    std::optional<StatusCode> failure;
  };
  // The limit is inclusive: ten bytes pass with a limit of 10, and with 9 the read fails instead
  // of returning the first nine. A link is followed to its target, so a dangling one counts as not
  // found.
  const Case cases[] = {
      {"ten", 10, std::nullopt},
      {"link", 10, std::nullopt},
      {"ten", 9, StatusCode::invalidData},
      {"missing", 10, StatusCode::notFound},
      {"dangling", 10, StatusCode::notFound},
      {"folder", 10, StatusCode::invalidData},
      {"fifo", 10, StatusCode::invalidData},  // a FIFO without a writer: not waited for
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = files.readFile(dir.path() / c.name, c.maxBytes);
    // The byte-buffer read answers the same.
    const auto bytes = files.readBytes(dir.path() / c.name, c.maxBytes);
    if (c.failure) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.status().code(), *c.failure);
      EXPECT_NE(read.status().message().find(c.name), std::string::npos);
      ASSERT_FALSE(bytes);
      EXPECT_EQ(bytes.status().code(), *c.failure);
    } else {
      ASSERT_TRUE(read) << read.status().message();
      EXPECT_EQ(read->bytes, "0123456789");
      ASSERT_TRUE(bytes) << bytes.status().message();
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "0123456789");
    }
  }
}

// A file of several huge pages, whose buffer is read with the huge-page advice, reads whole.
TEST_F(FilesTest, LargeFilesReadWhole) {
  // The extra 123 bytes make the size no multiple of a page, so the last, partly filled page is
  // covered too.
  std::string large(5 * 1024 * 1024 + 123, '\0');
  // The pattern repeats every 251 bytes, a prime, so a block put at a wrong offset that is a power
  // of two would not match.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7919 % 251);
  writeFile(dir.path() / "large", large);
  const auto read = files.readFile(dir.path() / "large", large.size());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->bytes, large);
  const auto bytes = files.readBytes(dir.path() / "large", large.size());
  ASSERT_TRUE(bytes);
  // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of bytes.
  EXPECT_TRUE(std::string(bytes->begin(), bytes->end()) == large);
}

// A file still as the caller knew it is opened but not read again; a replaced one is read.
TEST_F(FilesTest, AKnownFileIsNotReadAgain) {
  const fs::path file = dir.path() / "x";
  ASSERT_TRUE(files.writeAtomically(file, "one").ok());
  const auto first = files.readFile(file, 10);
  ASSERT_TRUE(first);
  // The info from the first read says what the caller already knows. If it still matches, the
  // result is marked unchanged and carries no bytes, so callers must look at the flag before using
  // them.
  const auto again = files.readFile(file, 10, &first->info);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->unchanged);
  EXPECT_EQ(again->bytes, "");

  // "two" is as long as "one", so the size alone cannot reveal the replacement.
  ASSERT_TRUE(files.writeAtomically(file, "two").ok());
  const auto replaced = files.readFile(file, 10, &first->info);
  ASSERT_TRUE(replaced);
  EXPECT_FALSE(replaced->unchanged);
  EXPECT_EQ(replaced->bytes, "two");

  ASSERT_TRUE(files.remove(file).ok());
  // Known info does not hide that the file has gone.
  EXPECT_EQ(files.readFile(file, 10, &replaced->info).status().code(), StatusCode::notFound);
  EXPECT_TRUE(files.remove(file).ok());  // already gone
}

TEST_F(FilesTest, ListStatAndTouch) {
  writeFile(dir.path() / "a", "12");
  fs::create_directory(dir.path() / "b");
  // Set an hour back, so that the later touch makes a clear difference.
  fs::last_write_time(dir.path() / "a", fs::file_time_type::clock::now() - std::chrono::hours(1));

  auto entries = *files.list(dir.path());
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& x, const DirectoryEntry& y) { return x.name < y.name; });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "a");
  EXPECT_EQ(entries[0].info.type, FileInfo::Type::regular);
  EXPECT_EQ(entries[0].info.size, 2u);
  EXPECT_EQ(entries[1].info.type, FileInfo::Type::directory);
  // A listing and a single stat must agree on every compared field, so that info from either can
  // be held against the other.
  EXPECT_EQ(*files.stat(dir.path() / "a"), entries[0].info);

  const int64_t nowNanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  // The margin is 3000 seconds, ten minutes less than the hour set above, which leaves room for
  // clock rounding. After the touch the time must lie within a minute of now.
  EXPECT_LT(entries[0].info.modifiedNanos, nowNanos - 3'000'000'000'000);
  ASSERT_TRUE(files.touch(dir.path() / "a").ok());
  EXPECT_GT(files.stat(dir.path() / "a")->modifiedNanos, nowNanos - 60'000'000'000);

  EXPECT_EQ(files.list(dir.path() / "none").status().code(), StatusCode::notFound);
  EXPECT_EQ(files.stat(dir.path() / "none").status().code(), StatusCode::notFound);
  // Touching does not create a missing file.
  EXPECT_EQ(files.touch(dir.path() / "none").code(), StatusCode::notFound);
}

}  // namespace
}  // namespace hw::env
