#pragma once

#include <filesystem>
#include <mutex>
#include <vector>

#include "env/files.h"

namespace hw::test {

// The seam's files with faults put in on purpose, over other Files (the real ones). Lets a
// test try what the operating system does not let it arrange, such as a file this process
// may not read while it runs as root.
class FaultyFiles final : public env::Files {
 public:
  explicit FaultyFiles(env::Files& files) : files_(files) {}

  // The file now at `path` can no longer be read, as if its read permission were gone: a
  // permissionDenied status for readFile, while stat still answers. The fault belongs to
  // that file as it is now (device, inode, size and modification time, since an inode number
  // may be used again), so a new file put in its place reads normally.
  void denyReading(const std::filesystem::path& path);

  env::Result<env::FileData> readFile(const std::filesystem::path& file, uint64_t maxBytes,
                                      const env::FileInfo* known = nullptr) override;
  env::Result<env::FileInfo> stat(const std::filesystem::path& path) override;
  env::Result<std::vector<env::DirectoryEntry>> list(const std::filesystem::path& folder) override;
  env::Status writeAtomically(const std::filesystem::path& file,
                              std::span<const std::string_view> pieces,
                              const env::WriteOptions& options = {}) override;
  using env::Files::writeAtomically;
  env::Status remove(const std::filesystem::path& file) override;
  env::Status touch(const std::filesystem::path& file) override;

 private:
  env::Files& files_;
  std::mutex mutex_;
  std::vector<env::FileInfo> unreadable_;
};

}  // namespace hw::test
