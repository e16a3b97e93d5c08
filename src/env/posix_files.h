/*
 * Lets code written against the Files interface work on the real file system, with failures handed
 * back as a Status or Result.
 */
#pragma once

#include "env/files.h"

namespace hw::env {

// The operating system's files, through POSIX calls. Stateless: safe from any thread.
class PosixFiles final : public Files {
 public:
  Result<FileData> readFile(const std::filesystem::path& file, uint64_t maxBytes,
                            const FileInfo* known = nullptr) override;
  Result<ByteBuffer> readBytes(const std::filesystem::path& file, uint64_t maxBytes) override;
  Result<FileInfo> stat(const std::filesystem::path& path) override;
  Result<std::vector<DirectoryEntry>> list(const std::filesystem::path& folder) override;
  // Declaring this overload hides the base class's others of the same name; the using line below
  // makes them callable again.
  Status writeAtomically(const std::filesystem::path& file,
                         std::span<const std::string_view> pieces,
                         const WriteOptions& options = {}) override;
  using Files::writeAtomically;
  Status remove(const std::filesystem::path& file) override;
  Status touch(const std::filesystem::path& file) override;
};

}  // namespace hw::env
