#include "env/resident_memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <string_view>

namespace hw::env {

namespace {
// The number of KiB on the line named `name` ("VmRSS:   1234 kB"), or -1.
std::int64_t field(std::string_view status, std::string_view name) {
  const size_t at = status.find(name);
  if (at == std::string_view::npos) return -1;
  std::string_view rest = status.substr(at + name.size());
  rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
  std::int64_t value = -1;
  std::from_chars(rest.data(), rest.data() + rest.size(), value);
  return value;
}
}  // namespace

std::optional<ResidentMemory> residentMemory() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[4096];
  size_t filled = 0;
  // The kernel writes the file on read: it is not a regular file with a size to stat.
  while (filled < sizeof buffer) {
    const ssize_t n = ::read(fd, buffer + filled, sizeof buffer - filled);
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
  }
  ::close(fd);
  const std::string_view status(buffer, filled);
  ResidentMemory memory{field(status, "\nVmRSS:"), field(status, "\nRssAnon:"),
                        field(status, "\nRssFile:")};
  if (memory.totalKib < 0 || memory.anonymousKib < 0 || memory.fileKib < 0) return std::nullopt;
  return memory;
}

}  // namespace hw::env
