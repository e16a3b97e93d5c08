#pragma once

#include <filesystem>
#include <mutex>
#include <vector>

#include "env/files.h"

namespace hw::test {

// The seam's files with faults put in on purpose, over other Files (the real ones). Lets a
// test try what the operating system does not let it arrange, such as a file this process
// may not read while it runs as root.
class FaultyFiles final : public platform::Files {
 public:
  explicit FaultyFiles(platform::Files& files) : files_(files) {}

  // The file now at `path` can no longer be read, as if its read permission were gone: a
  // permissionDenied status for readFile, while stat still answers. The fault belongs to
  // that file as it is now (device, inode, size and modification time, since an inode number
  // may be used again), so a new file put in its place reads normally.
  void denyReading(const std::filesystem::path& path);

  platform::Result<platform::FileData> readFile(const std::filesystem::path& file,
                                                uint64_t maxBytes,
                                                const platform::FileInfo* known = nullptr) override;
  platform::Result<platform::FileInfo> stat(const std::filesystem::path& path) override;
  platform::Result<std::vector<platform::DirectoryEntry>> list(
      const std::filesystem::path& folder) override;
  platform::Status writeAtomically(const std::filesystem::path& file,
                                   std::span<const std::string_view> pieces,
                                   const platform::WriteOptions& options = {}) override;
  using Files::writeAtomically;
  platform::Status remove(const std::filesystem::path& file) override;
  platform::Status touch(const std::filesystem::path& file) override;

 private:
  platform::Files& files_;
  std::mutex mutex_;
  std::vector<platform::FileInfo> unreadable_;
};

}  // namespace hw::test
