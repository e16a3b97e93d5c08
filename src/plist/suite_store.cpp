#include "plist/suite_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace hw::platform {

namespace {

const std::shared_ptr<const PlistDictionary>& emptySuite() {
  static const auto empty = std::make_shared<const PlistDictionary>();
  return empty;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads up to `size` bytes; fewer when the file shrank meanwhile.
bool readAll(int fd, std::string& out, size_t size) {
  out.resize(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, out.data() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  out.resize(done);
  return true;
}

}  // namespace

FileSuiteStore::FileSuiteStore(Paths paths, PlistLimits limits)
    : paths_(std::move(paths)), limits_(limits) {}

std::shared_ptr<const PlistDictionary> FileSuiteStore::suite(std::string_view name) const {
  // A suite name is a reverse-DNS identifier; anything that could leave the preferences
  // folder is not a suite.
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
    return emptySuite();
  const std::filesystem::path file = paths_.suiteFile(std::string(name));
  std::lock_guard lock(mutex_);
  auto it = cache_.find(name);
  if (it == cache_.end()) it = cache_.emplace(std::string(name), Cached{}).first;
  return load(file, it->second);
}

std::shared_ptr<const PlistDictionary> FileSuiteStore::load(const std::filesystem::path& file,
                                                            Cached& slot) const {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    slot = Cached{};
    return emptySuite();
  }
  const FileId id{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                  static_cast<int64_t>(st.st_size),
                  static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
  if (slot.root && slot.id == id) return slot.root;

  slot = Cached{id, emptySuite()};
  if (st.st_size <= 0 || static_cast<uint64_t>(st.st_size) > limits_.maxBytes) return slot.root;
  std::string bytes;
  if (!readAll(fd.get(), bytes, static_cast<size_t>(st.st_size))) return slot.root;
  parses_.fetch_add(1);
  if (auto value = parsePlist(bytes, limits_)) {
    if (auto root = value->sharedDictionary()) slot.root = std::move(root);
  }
  return slot.root;
}

}  // namespace hw::platform
