#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace hw::env {

// What kind of failure a status reports. Callers branch on the code; the message is for
// people (logs, one line of error) and never parsed.
enum class StatusCode {
  ok,
  notFound,          // the file, key or item is not there
  permissionDenied,  // the operating system refused access
  invalidData,       // bytes, a file or an answer that do not have the expected form
  unavailable,       // a service, peer or device that cannot be used now
  timedOut,          // no outcome within the time allowed
  cancelled,         // given up on purpose (shutting down, cancelled by the caller)
  ioError,           // any other failure of the operating system
};

// The outcome of an operation that can fail: ok, or a code and a one-line message.
class [[nodiscard]] Status {
 public:
  Status() = default;  // ok
  Status(StatusCode code, std::string message) : code_(code), message_(std::move(message)) {}

  static Status okStatus() { return {}; }

  bool ok() const { return code_ == StatusCode::ok; }
  StatusCode code() const { return code_; }
  const std::string& message() const { return message_; }

  friend bool operator==(const Status&, const Status&) = default;

 private:
  StatusCode code_ = StatusCode::ok;
  std::string message_;
};

// The status of a failed system call: the code that `error` (an errno value) maps to, and
// "<what>: <the system's text for error>" as the message.
Status errnoStatus(int error, const std::string& what);

// A value, or the status that explains why there is none. Reads like std::optional where
// only success matters (`if (result)`, `*result`, `result->`), and gives the status where
// the reason matters.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}        // NOLINT: implicit
  Result(Status status) : state_(std::in_place_index<1>, std::move(status)) {  // NOLINT
    assert(!std::get<1>(state_).ok() && "a Result without a value needs a failed status");
  }

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The value; only when ok(). A temporary Result gives its value away (by value, so that
  // `for (auto& x : *files.list(folder))` holds the value, not a reference into the gone
  // Result).
  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T value() && { return std::get<0>(std::move(state_)); }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  T operator*() && { return std::move(*this).value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

  // The failure; an ok status when there is a value.
  Status status() const { return ok() ? Status() : std::get<1>(state_); }

 private:
  std::variant<T, Status> state_;
};

}  // namespace hw::env
