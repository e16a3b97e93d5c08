#pragma once

#include <functional>
#include <thread>

namespace hw::host {

// Takes SIGHUP, SIGINT and SIGTERM away from their default actions and hands each one that
// arrives to `onSignal`, on a thread of its own. Make it before the process starts any other
// thread: the signals are blocked in the creating thread, and threads inherit that.
class SignalWatcher {
 public:
  explicit SignalWatcher(std::function<void(int)> onSignal);
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  void watch();

  std::function<void(int)> onSignal_;
  int signalFd_ = -1;
  int wakeFd_ = -1;
  std::thread thread_;
};

}  // namespace hw::host
