#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hw::test {

// Variables to change in a child's environment: a value of nullopt removes the variable.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

// This process's environment with `changes` applied, as NAME=VALUE texts.
std::vector<std::string> environmentWith(const EnvironmentChanges& changes);

// A child process in a process group of its own, so that stopping it also stops whatever
// it started. Its standard input gets `input` and is then closed (it is written before any
// output is read, so it should stay below a pipe's 64 KiB); its standard error (and its
// standard output, unless `pipeOutput`) goes to `log`. With `pipeOutput`, the test reads the
// standard output through `readOutputUntil`; `pipeErrors` sends standard error there too.
class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> argv;  // argv[0] is the program's path: no PATH search
    EnvironmentChanges environment;
    std::filesystem::path workingDirectory;  // empty: this process's
    std::filesystem::path log = "/dev/null";
    std::string input;
    bool pipeOutput = false;
    bool pipeErrors = false;  // with pipeOutput
  };

  explicit ChildProcess(Options options);
  ~ChildProcess();  // kills the group when the child still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();

  // Sends `signal` to the child alone.
  void signal(int number);
  // Asks the child to end with `signal`; kills its group when it has not ended within
  // `grace`. Returns its exit status (-1 when it did not exit normally).
  int stop(int number, std::chrono::milliseconds grace);
  // Waits up to `limit` for the child to end; its exit status, or nullopt when it still runs
  // (-1 when it did not exit normally).
  std::optional<int> waitForExit(std::chrono::milliseconds limit);

  // Reads what the child wrote to its standard output until `done(text so far)` holds, the
  // output ends or `limit` passes. Returns all the output read so far.
  template <typename Done>
  const std::string& readOutputUntil(Done done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done(output_) && std::chrono::steady_clock::now() < deadline)
      if (!readSome(std::chrono::milliseconds(100))) break;
    return output_;
  }
  const std::string& output() const { return output_; }

 private:
  bool readSome(std::chrono::milliseconds wait);  // false once the output has ended

  pid_t pid_ = -1;
  int out_ = -1;
  bool reaped_ = false;
  int status_ = -1;
  std::string output_;
};

// What a program run to its end did.
struct ProcessResult {
  int exitCode = -1;   // -1 when it did not exit normally
  std::string output;  // what it wrote to the pipe: see the options
  std::chrono::milliseconds elapsed{0};
};

// Runs a child to its end, reading its piped output until the output ends (`pipeOutput`
// is implied).
ProcessResult runToEnd(ChildProcess::Options options);

// Runs `argv` with this process's environment changed by `environment`, feeding `input` to
// its standard input, and waits for it; `output` holds its standard output and standard
// error together.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const EnvironmentChanges& environment = {}, const std::string& input = {});

}  // namespace hw::test
