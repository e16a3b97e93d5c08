/*
 * Passes file operations on to another Files object, except that reading a file marked by
 * denyReading fails with permissionDenied. A mark is the FileInfo taken at that moment, and
 * readFile takes a new one to compare.
 */
#include "support/faulty_files.h"

#include <algorithm>

namespace hw::test {

using env::Result;
using env::Status;

void FaultyFiles::denyReading(const std::filesystem::path& path) {
  const auto info = files_.stat(path);
  // A path that cannot be examined leaves no mark, so the file must exist before denyReading is
  // called.
  if (!info) return;
  std::lock_guard lock(mutex_);
  unreadable_.push_back(*info);
}

Result<env::FileData> FaultyFiles::readFile(const std::filesystem::path& file, uint64_t maxBytes,
                                            const env::FileInfo* known) {
  if (const auto info = files_.stat(file)) {
    // The lock covers just the search through the marks and is released before the real read, so a
    // long read does not block other threads.
    std::lock_guard lock(mutex_);
    if (std::find(unreadable_.begin(), unreadable_.end(), *info) != unreadable_.end())
      return Status(env::StatusCode::permissionDenied,
                    "cannot open " + file.string() + ": Permission denied");
  }
  return files_.readFile(file, maxBytes, known);
}

Result<env::FileInfo> FaultyFiles::stat(const std::filesystem::path& path) {
  return files_.stat(path);
}

Result<std::vector<env::DirectoryEntry>> FaultyFiles::list(const std::filesystem::path& folder) {
  return files_.list(folder);
}

Status FaultyFiles::writeAtomically(const std::filesystem::path& file,
                                    std::span<const std::string_view> pieces,
                                    const env::WriteOptions& options) {
  return files_.writeAtomically(file, pieces, options);
}

Status FaultyFiles::remove(const std::filesystem::path& file) { return files_.remove(file); }

Status FaultyFiles::touch(const std::filesystem::path& file) { return files_.touch(file); }

}  // namespace hw::test
