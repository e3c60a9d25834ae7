#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

// Why an operation failed, as a readable text for the log or the status line.
struct TFailure {
  std::string reason;
};

[[nodiscard]] inline TFailure Fail(std::string reason) {
  return TFailure{std::move(reason)};
}

// How the program's own operations report a failure the caller must handle:
// the value, or the reason there is none. A failure reaches its caller this
// way, never as an exception. Exceptions are left for what ends a whole
// request at once: THttpError (a refused connection, a reply that breaks the
// protocol halfway through) leaves the HTTP client and is caught by the
// request worker, which logs it and ends the request with what it has.
template <typename T>
class [[nodiscard]] TResult {
 public:
  TResult(T value)
      : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  TResult(TFailure failure) : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

  [[nodiscard]] bool Ok() const { return state_.index() == 0; }
  explicit operator bool() const { return Ok(); }

  // The value; only when Ok().
  [[nodiscard]] T& Value() { return std::get<0>(state_); }
  [[nodiscard]] const T& Value() const { return std::get<0>(state_); }
  T* operator->() { return &Value(); }
  const T* operator->() const { return &Value(); }

  // The reason; empty when Ok().
  [[nodiscard]] const std::string& Error() const {
    static const std::string none;
    return Ok() ? none : std::get<1>(state_).reason;
  }

 private:
  std::variant<T, TFailure> state_;
};

// An operation that either worked or failed for a reason, with no value.
template <>
class [[nodiscard]] TResult<void> {
 public:
  TResult() = default;
  TResult(TFailure failure) : failure_(std::move(failure)) {}  // NOLINT: implicit on purpose

  [[nodiscard]] bool Ok() const { return !failure_; }
  explicit operator bool() const { return Ok(); }

  [[nodiscard]] const std::string& Error() const {
    static const std::string none;
    return failure_ ? failure_->reason : none;
  }

 private:
  std::optional<TFailure> failure_;
};
