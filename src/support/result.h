// Result<T>: a value or the message of why there is none. Errors are values where failure is
// expected; the message says what failed, on what, and why.
//
// The contract, misuse included:
// - ok() (and the bool conversion) tells which side holds; it is the one accessor always allowed.
// - value(), *, -> require ok(): on an error they throw std::bad_variant_access, which nothing
//   catches, so the run ends. A caller that has not checked ok() has a fault, not a failure.
// - message() and error() require !ok(): message() is the words, for a diagnostic; error() is the
//   Error as it is, to return from a function whose own result differs. On a Result that holds
//   a value both throw std::bad_variant_access; on a Status that succeeded message() is "" and
//   error() an Error whose message is "".
// - Error{""} is still a failure: ok() is false, with no words to say why. Every Error says what
//   failed; an empty one is a fault of whoever made it.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace support {

// The error side of a Result, kept distinct so that Result<std::string> stays unambiguous.
struct Error {
  std::string message;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value)
      : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Require ok().
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Require !ok().
  const std::string& message() const { return error().message; }
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// For operations that give nothing back but may fail.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  // Meant for !ok(); "" and an Error of "" on success.
  const std::string& message() const { return error_.message; }
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool failed_ = false;
};

}  // namespace support
