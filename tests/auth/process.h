#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hw::test {

struct ProcessResult {
  int exitCode = -1;   // -1 when it did not exit normally
  std::string output;  // standard output and standard error together
  std::chrono::milliseconds elapsed{0};
};

// Runs `argv` with this process's environment changed by `environment` (a value of
// nullopt removes the variable), feeding `input` to its standard input, and waits for it.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::optional<std::string>>& environment = {},
                         const std::string& input = {});

}  // namespace hw::test
