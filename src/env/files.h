#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "env/bulk_memory.h"
#include "env/status.h"

namespace hw::env {

// What the file system says of a path, symbolic links followed.
struct FileInfo {
  enum class Type { regular, directory, other };
  Type type = Type::other;
  uint64_t size = 0;
  int64_t modifiedNanos = 0;  // modification time, since 1970-01-01 00:00 UTC
  uint64_t device = 0;
  uint64_t inode = 0;

  // The same file with, as far as its metadata tells, the same contents: a file replaced by
  // renaming another over it, or rewritten in place, differs.
  friend bool operator==(const FileInfo&, const FileInfo&) = default;
};

// A regular file's whole contents and what was known of the file when it was read.
struct FileData {
  std::string bytes;
  FileInfo info;
  bool unchanged = false;  // the file was the one the caller knew: nothing was read
};

struct DirectoryEntry {
  std::string name;
  FileInfo info;
};

struct WriteOptions {
  mode_t fileMode = 0644;  // permissions of the written file
  // Folders missing on the way to the file are made, with `folderMode` each.
  bool createFolders = false;
  mode_t folderMode = 0755;
  // Flush the bytes to disk before the rename, so that after a crash the name holds the new
  // bytes or the old ones. A file that checks itself when read (a checksummed cache entry)
  // can leave it out: after a crash it reads as damaged and is dropped.
  bool syncData = true;
  // Also flush the folder after the rename, so that the new name itself survives a crash.
  bool syncFolder = false;
};

// The seam's files: every read, listing and write of a file goes through here, so that a
// test can put a fault in any of them (a file that cannot be read, a full disk).
class Files {
 public:
  virtual ~Files() = default;

  // The whole contents of a regular file of at most `maxBytes`. Anything else (no file, a
  // folder, a FIFO or device, no permission, too large) is a status, at once: nothing blocks.
  // When the file opened is still `known` (same FileInfo), its bytes are not read again: the
  // result is marked unchanged. The file is opened either way, so a file that can no longer
  // be read is a failure even when it has not changed.
  virtual Result<FileData> readFile(const std::filesystem::path& file, uint64_t maxBytes,
                                    const FileInfo* known = nullptr) = 0;

  // The whole contents of a regular file of at most `maxBytes` as bytes, for a large file
  // that is handed on as a byte buffer (a cached download) without a copy. The same
  // failures as readFile; this default reads through it.
  virtual Result<ByteBuffer> readBytes(const std::filesystem::path& file, uint64_t maxBytes) {
    auto data = readFile(file, maxBytes);
    if (!data) return data.status();
    return ByteBuffer(data->bytes.begin(), data->bytes.end());
  }

  virtual Result<FileInfo> stat(const std::filesystem::path& path) = 0;

  // The entries of a folder ("." and ".." left out), each with its information; an entry
  // that disappears while the folder is read is left out.
  virtual Result<std::vector<DirectoryEntry>> list(const std::filesystem::path& folder) = 0;

  // Replaces `file` with the pieces, one after the other, atomically: they are written to a
  // temporary file beside it (".<name>.tmp.XXXXXX"), flushed to disk, and renamed over
  // `file`, so a reader sees the old file or the new one, never a part. On any failure the
  // temporary file is removed and `file` is as it was.
  virtual Status writeAtomically(const std::filesystem::path& file,
                                 std::span<const std::string_view> pieces,
                                 const WriteOptions& options = {}) = 0;
  Status writeAtomically(const std::filesystem::path& file, std::string_view bytes,
                         const WriteOptions& options = {}) {
    return writeAtomically(file, std::span<const std::string_view>(&bytes, 1), options);
  }

  // Removes a file; one that is not there is no failure.
  virtual Status remove(const std::filesystem::path& file) = 0;

  // Sets a file's modification time to now.
  virtual Status touch(const std::filesystem::path& file) = 0;
};

// The marker in the name of the temporary files of writeAtomically.
inline constexpr std::string_view kTemporaryFileMarker = ".tmp.";

}  // namespace hw::env
