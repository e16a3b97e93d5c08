#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "env/console.h"

namespace hw::env {

// A one-shot hand-over of a value from a callback to the code waiting for it. It is
// checked: a second resume is reported on the console and ignored, and a continuation whose
// last copy goes away without any resume is reported too and then resumed with an empty
// value (or the given one), so that the waiting side always finishes once.
template <typename T>
class CheckedContinuation {
 public:
  // A leaked continuation resumes with T{}.
  CheckedContinuation(std::string label, Console* console,
                      std::function<void(T)> onResume) requires std::is_default_constructible_v<T>
      : state_(std::make_shared<State>(std::move(label), console, std::move(onResume), T{})) {}

  // A leaked continuation resumes with `valueIfLeaked`.
  CheckedContinuation(std::string label, Console* console, std::function<void(T)> onResume,
                      T valueIfLeaked)
      : state_(std::make_shared<State>(std::move(label), console, std::move(onResume),
                                       std::move(valueIfLeaked))) {}

  // Hands over the value; the waiting side runs on the calling thread.
  void resume(T value) const { state_->resume(std::move(value), false); }

 private:
  struct State {
    State(std::string l, Console* c, std::function<void(T)> f, T leaked)
        : label(std::move(l)),
          console(c),
          onResume(std::move(f)),
          valueIfLeaked(std::move(leaked)) {}
    ~State() {
      if (!resumed.load()) {
        report(" leaked its continuation without resuming it");
        resume(std::move(valueIfLeaked), true);
      }
    }
    void resume(T value, bool leaked) {
      if (resumed.exchange(true)) {
        if (!leaked) report(" tried to resume its continuation more than once");
        return;
      }
      auto f = std::move(onResume);
      f(std::move(value));
    }
    void report(const char* what) const {
      if (console) console->writeLine("continuation misuse: " + label + what);
    }
    std::string label;
    Console* console;
    std::function<void(T)> onResume;
    T valueIfLeaked;
    std::atomic<bool> resumed{false};
  };
  std::shared_ptr<State> state_;
};

}  // namespace hw::env
