/*
 * Reads, lists, replaces and deletes files through POSIX calls and reports failures as a Status.
 * Both reading methods open the file first and take its type and size from the open descriptor, so
 * these belong to the file that is then read even if the path is replaced meanwhile. A write fills
 * a temporary file beside the target and renames it over the target last, so a reader finds the
 * old content or the new, not a mixture. Nothing is kept between calls: a local Descriptor owns
 * each opened file and closes it on every way out.
 */
#include "env/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "env/bulk_memory.h"

namespace hw::env {

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  // Leaves -1 behind, so the moved-from object's destructor does not close a number that now has
  // another owner.
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now; false when closing reported an error (for a written file: the data may be
  // lost).
  bool close() {
    // An explicit close followed by the destructor is harmless: the second call ends here.
    if (fd_ < 0) return true;
    const int result = ::close(fd_);
    // Cleared even when closing failed, because Linux frees the number anyway and a second close
    // could hit a file opened since.
    fd_ = -1;
    return result == 0;
  }

 private:
  int fd_;
};

FileInfo infoOf(const struct stat& st) {
  FileInfo info;
  info.type = S_ISREG(st.st_mode)   ? FileInfo::Type::regular
              : S_ISDIR(st.st_mode) ? FileInfo::Type::directory
                                    : FileInfo::Type::other;
  info.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  // Seconds and nanoseconds become one number: 2 s and 5 ns give 2,000,000,005.
  info.modifiedNanos = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  info.device = static_cast<uint64_t>(st.st_dev);
  info.inode = static_cast<uint64_t>(st.st_ino);
  return info;
}

Status writeAll(int fd, std::string_view bytes, const std::string& what) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errnoStatus(errno, "cannot write " + what);
    // A write may take fewer bytes than offered: if 4 of 10 are taken, the next round offers the
    // other 6.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Makes the folders on the way to `folder` that are missing.
Status makeFolders(const std::filesystem::path& folder, mode_t mode) {
  if (folder.empty()) return {};
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return {StatusCode::ioError, folder.string() + " is not a folder"};
  }
  // Parents come first: for a/b/c with only a present, the inner call makes a/b and then this one
  // makes c. The root is its own parent, so comparing the two ends the recursion there.
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    if (Status made = makeFolders(folder.parent_path(), mode); !made.ok()) return made;
  }
  // EEXIST counts as success, since another process may make the folder between the stat above and
  // this call.
  if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
    return errnoStatus(errno, "cannot make " + folder.string());
  return {};
}

}  // namespace

namespace {

// Opens `file` for a whole read: a regular file (without blocking on a FIFO) and what stat
// says of it.
Result<Descriptor> openForReading(const std::filesystem::path& file, FileInfo& info) {
  // Non-blocking, so that a FIFO without a writer is not waited for.
  Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return errnoStatus(errno, "cannot open " + file.string());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errnoStatus(errno, "cannot read " + file.string());
  info = infoOf(st);
  if (info.type != FileInfo::Type::regular)
    return Status(StatusCode::invalidData, file.string() + " is not a regular file");
  return fd;
}

// Reads up to the size stat gave into `bytes`: fewer bytes when the file shrank meanwhile.
template <typename Buffer>
Status readWhole(const Descriptor& fd, const std::filesystem::path& file, const FileInfo& info,
                 uint64_t maxBytes, Buffer& bytes) {
  // Checked before the buffer is sized, so maxBytes also bounds the memory taken.
  if (info.size > maxBytes)
    return Status(StatusCode::invalidData,
                  file.string() + " is larger than " + std::to_string(maxBytes) + " bytes");
  bytes.resize(info.size);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errnoStatus(errno, "cannot read " + file.string());
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  // With 100 bytes by stat and the end met after 60, this cuts off the 40 that were not filled.
  bytes.resize(done);
  return {};
}

}  // namespace

Result<FileData> PosixFiles::readFile(const std::filesystem::path& file, uint64_t maxBytes,
                                      const FileInfo* known) {
  FileData data;
  auto fd = openForReading(file, data.info);
  if (!fd) return fd.status();
  // When the caller's earlier FileInfo equals the present one, no content is read and maxBytes is
  // not checked.
  if (known != nullptr && *known == data.info) {
    data.unchanged = true;
    return data;
  }
  if (Status read = readWhole(*fd, file, data.info, maxBytes, data.bytes); !read.ok())
    return read;
  return data;
}

Result<ByteBuffer> PosixFiles::readBytes(const std::filesystem::path& file, uint64_t maxBytes) {
  FileInfo info;
  auto fd = openForReading(file, info);
  if (!fd) return fd.status();
  ByteBuffer bytes;
  if (Status read = readWhole(*fd, file, info, maxBytes, bytes); !read.ok()) return read;
  return bytes;
}

Result<FileInfo> PosixFiles::stat(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errnoStatus(errno, "cannot stat " + path.string());
  return infoOf(st);
}

Result<std::vector<DirectoryEntry>> PosixFiles::list(const std::filesystem::path& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) return errnoStatus(errno, "cannot list " + folder.string());
  std::vector<DirectoryEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on an error; only errno tells them apart, so it
    // must be zero before each call.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return errnoStatus(errno, "cannot list " + folder.string());
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // Flag 0 follows symbolic links, so an entry describes the link's target, and a link whose
    // target is missing is left out too.
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, 0) != 0) continue;  // gone meanwhile
    entries.push_back({std::string(name), infoOf(st)});
  }
  return entries;
}

Status PosixFiles::writeAtomically(const std::filesystem::path& file,
                                   std::span<const std::string_view> pieces,
                                   const WriteOptions& options) {
  // The temporary file must share the target's folder, because rename cannot move a file across
  // file systems. A bare file name means the current folder.
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  if (options.createFolders) {
    if (Status made = makeFolders(folder, options.folderMode); !made.ok())
      return {made.code(), "cannot write " + file.string() + ": " + made.message()};
  }
  // Built by appending: GCC 12 warns falsely (-Wrestrict) on chained operator+ at -O3.
  std::string name = ".";
  name += file.filename().string();
  name += kTemporaryFileMarker;
  name += "XXXXXX";
  std::string temporary = (folder / name).string();
  // mkostemp replaces the six X's in the string itself, so from here on temporary holds the real
  // name for rename and unlink.
  Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd.valid()) return errnoStatus(errno, "cannot make a file in " + folder.string());
  Status status;
  for (std::string_view piece : pieces) {
    status = writeAll(fd.get(), piece, file.string());
    if (!status.ok()) break;
  }
  // mkostemp creates the file readable and writable by its owner alone; fchmod sets the wanted
  // mode exactly, without the umask.
  if (status.ok() && ::fchmod(fd.get(), options.fileMode) != 0)
    status = errnoStatus(errno, "cannot write " + file.string());
  // Must come before the rename, or a crash could leave the target's name on data that had not
  // reached the disk.
  if (status.ok() && options.syncData && ::fsync(fd.get()) != 0)
    status = errnoStatus(errno, "cannot write " + file.string());
  // The close runs even after an earlier failure, but its own error is kept only if there was none
  // before.
  if (!fd.close() && status.ok()) status = errnoStatus(errno, "cannot write " + file.string());
  if (status.ok() && ::rename(temporary.c_str(), file.c_str()) != 0)
    status = errnoStatus(errno, "cannot replace " + file.string());
  // On any failure up to the rename the target is untouched, and only the temporary file has to
  // go.
  if (!status.ok()) {
    ::unlink(temporary.c_str());
    return status;
  }
  // Syncing the folder makes the rename itself last through a crash. The result is not reported,
  // as the new content is already in place.
  if (options.syncFolder) {
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) ::fsync(dir.get());
  }
  return {};
}

// A file that is already gone counts as removed.
Status PosixFiles::remove(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) != 0 && errno != ENOENT)
    return errnoStatus(errno, "cannot remove " + file.string());
  return {};
}

// The null times set both access and modification time to now. A missing file is an error and is
// not created.
Status PosixFiles::touch(const std::filesystem::path& file) {
  if (::utimensat(AT_FDCWD, file.c_str(), nullptr, 0) != 0)
    return errnoStatus(errno, "cannot touch " + file.string());
  return {};
}

}  // namespace hw::env
