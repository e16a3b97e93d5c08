/*
 * Turns process signals into ordinary callbacks on a dedicated thread. The constructor blocks the
 * signals and opens one descriptor that reads them and another that wakes the thread; watch()
 * polls both until the destructor writes to the second.
 */
#include "host/signal_watcher.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace hw::host {

SignalWatcher::SignalWatcher(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // An unblocked signal would take its default action instead of waiting in the descriptor.
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
    throw std::runtime_error("cannot block signals");
  signalFd_ = signalfd(-1, &set, SFD_CLOEXEC);
  wakeFd_ = eventfd(0, EFD_CLOEXEC);
  if (signalFd_ < 0 || wakeFd_ < 0) throw std::runtime_error("cannot watch signals");
  thread_ = std::thread([this] { watch(); });
}

SignalWatcher::~SignalWatcher() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
  // Joined before the descriptors close, since watch() still polls them; a callback in progress is
  // waited for.
  if (thread_.joinable()) thread_.join();
  ::close(signalFd_);
  ::close(wakeFd_);
}

void SignalWatcher::watch() {
  for (;;) {
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked first, so shutdown wins over a signal pending at the same time.
    if (fds[1].revents) return;
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info;
      if (::read(signalFd_, &info, sizeof info) == sizeof info)
        onSignal_(static_cast<int>(info.ssi_signo));
    }
  }
}

}  // namespace hw::host
