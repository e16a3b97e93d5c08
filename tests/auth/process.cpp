/*
 * Starts a child process with an adjusted environment, feeds its standard input and collects its
 * output until the pipe closes. One thread writes while the caller's thread reads, then the child
 * is reaped and its exit code and elapsed time returned.
 */
#include "auth/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace hw::test {

ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::optional<std::string>>& environment,
                         const std::string& input) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    std::string text(*entry);
    const auto equals = text.find('=');
    // Splits at the first equals sign, so "A=b=c" gives the name A and the value "b=c".
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : environment) {
    if (value)
      variables[name] = *value;
    else
      variables.erase(name);
  }
  std::vector<std::string> envTexts;
  for (const auto& [name, value] : variables) envTexts.push_back(name + "=" + value);
  std::vector<char*> envp, args;
  // Pointers are taken only once envTexts is complete, since growing the vector could move the
  // strings.
  for (auto& text : envTexts) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> argTexts = argv;
  for (auto& text : argTexts) args.push_back(text.data());
  args.push_back(nullptr);

  int in[2], out[2];
  // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 below do
  // not inherit the flag.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  const auto started = std::chrono::steady_clock::now();
  pid_t pid = 0;
  // There is no PATH search, so argv[0] must be a path.
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  // While this process held the write end, the read loop below would never reach end of file.
  close(out[1]);
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    throw std::runtime_error("cannot start " + argv.at(0));
  }
  // Writing on a separate thread avoids a deadlock in which the child blocks on a full output pipe
  // while this side blocks on a full input pipe.
  std::thread writer([fd = in[1], &input] {
    size_t done = 0;
    while (done < input.size()) {
      const ssize_t n = write(fd, input.data() + done, input.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // Closing gives the child its end of input.
    close(fd);
  });
  ProcessResult result;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  writer.join();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  // A child ended by a signal has no exit code and yields -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace hw::test
