/*
 * Writes diagnostic lines to standard output or collects them in memory, each under its object's
 * own mutex.
 */
#include "env/console.h"

#include <cstdio>

namespace hw::env {

void StdoutConsole::writeLine(std::string_view line) {
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  // Flushed per line, so that a pipe or file shows it at once.
  std::fflush(stdout);
}

void CapturingConsole::writeLine(std::string_view line) {
  std::lock_guard lock(mutex_);
  lines_.emplace_back(line);
}

std::vector<std::string> CapturingConsole::lines() const {
  std::lock_guard lock(mutex_);
  // A copy, which stays valid while other threads keep writing.
  return lines_;
}

std::string CapturingConsole::text() const {
  std::lock_guard lock(mutex_);
  std::string all;
  for (const auto& line : lines_) {
    all += line;
    all += '\n';
  }
  return all;
}

void CapturingConsole::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace hw::env
