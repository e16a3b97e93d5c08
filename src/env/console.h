#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace hw::env {

// The one place diagnostics go: single lines, no levels, no timestamps. Nothing secret
// is ever written here.
class Console {
 public:
  virtual ~Console() = default;
  virtual void writeLine(std::string_view line) = 0;
};

// Standard output, one whole line per write even when several threads print at once.
class StdoutConsole final : public Console {
 public:
  void writeLine(std::string_view line) override;

 private:
  std::mutex mutex_;
};

// Keeps every line in memory; for tests and for programs that print their own output.
class CapturingConsole final : public Console {
 public:
  void writeLine(std::string_view line) override;
  std::vector<std::string> lines() const;
  std::string text() const;  // all lines, each followed by "\n"
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace hw::env
