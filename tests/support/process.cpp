/*
 * Starts a program in its own process group, feeds its input, gathers its output and collects its
 * exit status. The constructor does all the starting and writes the whole input before it returns;
 * after that, waitForExit polls for the end and stores the status, while readSome adds to the
 * collected output. The other calls build on these two. Once reaped_ is set, signal and the
 * destructor no longer use the pid, which the system may have given to another process.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace hw::test {

// The map holds one entry per name, so a change replaces the inherited value instead of adding a
// second one. Splitting at the first '=' keeps later ones in the value: A=b=c becomes A and b=c.
std::vector<std::string> environmentWith(const EnvironmentChanges& changes) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text(*entry);
    const auto equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value)
      variables[name] = *value;
    else
      variables.erase(name);
  }
  std::vector<std::string> texts;
  for (const auto& [name, value] : variables) texts.push_back(name + "=" + value);
  return texts;
}

ChildProcess::ChildProcess(Options options) {
  // Everything the child needs is made before fork: after it, only async-signal-safe calls.
  std::vector<std::string> envTexts = environmentWith(options.environment);
  // These pointers refer into envTexts, which must stay alive and unchanged until the fork.
  std::vector<char*> envp;
  for (auto& text : envTexts) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& arg : options.argv) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string directory = options.workingDirectory.string();

  int in[2], out[2] = {-1, -1};
  // Close-on-exec keeps the pipe ends out of the new program: if it held in[1] itself, it would
  // never see its input end. The copies dup2 makes do not carry the flag.
  if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (options.pipeOutput && pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const int log = open(options.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log < 0) throw std::runtime_error("cannot open " + options.log.string());

  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    dup2(in[0], STDIN_FILENO);
    dup2(options.pipeOutput ? out[1] : log, STDOUT_FILENO);
    dup2(options.pipeOutput && options.pipeErrors ? out[1] : log, STDERR_FILENO);
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  close(in[0]);
  close(log);
  if (options.pipeOutput) {
    // While the parent held this write end, reading would never report the end of the output.
    close(out[1]);
    out_ = out[0];
  }
  if (pid_ < 0) {
    close(in[1]);
    throw std::runtime_error("cannot start " + options.argv.at(0));
  }
  // Also set here, so that a group signal sent right after the start reaches the child.
  setpgid(pid_, pid_);
  size_t done = 0;
  while (done < options.input.size()) {
    const ssize_t n = write(in[1], options.input.data() + done, options.input.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(in[1]);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) {
    // A negative pid addresses the whole group; the wait then leaves no zombie.
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
}

bool ChildProcess::running() { return !waitForExit(std::chrono::milliseconds(0)).has_value(); }

void ChildProcess::signal(int number) {
  if (pid_ > 0 && !reaped_) kill(pid_, number);
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds limit) {
  if (reaped_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return status_;
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    // Checked after waitpid, so a limit of zero still looks once, which running() relies on.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int ChildProcess::stop(int number, std::chrono::milliseconds grace) {
  signal(number);
  if (auto status = waitForExit(grace)) {
    kill(-pid_, SIGKILL);  // what it started and left behind
    return *status;
  }
  kill(-pid_, SIGKILL);
  return waitForExit(std::chrono::seconds(10)).value_or(-1);
}

// True means that reading may go on, not that data came: a timeout or an interrupted call also
// gives true.
bool ChildProcess::readSome(std::chrono::milliseconds wait) {
  if (out_ < 0) return false;
  pollfd fd{out_, POLLIN, 0};
  const int ready = poll(&fd, 1, static_cast<int>(wait.count()));
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;
  char buffer[4096];
  const ssize_t n = read(out_, buffer, sizeof buffer);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  output_.append(buffer, static_cast<size_t>(n));
  return true;
}

ProcessResult runToEnd(ChildProcess::Options options) {
  options.pipeOutput = true;
  const auto started = std::chrono::steady_clock::now();
  ChildProcess child(std::move(options));
  ProcessResult result;
  // Reading comes before waiting, since a child blocked on a full pipe would never exit.
  result.output =
      child.readOutputUntil([](const std::string&) { return false; }, std::chrono::hours(24));
  result.exitCode = child.waitForExit(std::chrono::hours(24)).value_or(-1);
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  return result;
}

ProcessResult runProcess(const std::vector<std::string>& argv,
                         const EnvironmentChanges& environment, const std::string& input) {
  ChildProcess::Options options;
  options.argv = argv;
  options.environment = environment;
  options.input = input;
  options.pipeErrors = true;
  return runToEnd(std::move(options));
}

}  // namespace hw::test
