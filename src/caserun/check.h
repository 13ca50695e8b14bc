// How a case judges and how it stops. Every judgement that does not hold throws Failure, which
// the runner catches on the case's thread and records with its report. The report forms:
//
//   CHECK(cond)               "assertion failed: cond", the condition as written in the case
//   CHECK_MSG(cond, message)  the case's own message, built only when the condition fails
//   CHECK_EQ(l, r, message)   the message with both values in debug form (see failed_equality)
//   require_some(opt[, msg])  the value, or the message (or the standard missing-value report)
//   require_ok(res[, msg])    the value, or "msg: error" (or the standard unexpected-error report)
#pragma once

#include <concepts>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/result.h"

namespace caserun {

// Where a judgement stands in a case. As default arguments, __builtin_FILE and __builtin_LINE
// give the caller's position, as std::source_location does, and every compiler and analyser the
// project uses knows them.
struct Location {
  const char* file;
  unsigned line;
  static constexpr Location here(const char* file = __builtin_FILE(),
                                 unsigned line = __builtin_LINE()) {
    return {file, line};
  }
};

class Failure : public std::exception {
 public:
  Failure(std::string report, Location where) : report_(std::move(report)), where_(where) {}
  const char* what() const noexcept override { return report_.c_str(); }
  const std::string& report() const { return report_; }
  const Location& where() const { return where_; }

 private:
  std::string report_;
  Location where_;
};

[[noreturn]] void fail(std::string report, Location where = Location::here());

// What the running case has learned that would explain its failure (the standard error of a tool
// it ran), written to its err() as a line of its own once it has failed, so that it comes before
// its report; a later note replaces an earlier one, and a case that passes never shows it. The
// report itself stays as the case wrote it. Outside a case the note is dropped.
void note_for_failure(std::string note);

// Debug forms: numbers and booleans as they print; a text in double quotes, with `"` and `\`
// preceded by a backslash, \n \r \t \0 as such, other control characters as \u{1b} (lower-case
// hex) and bytes that are not UTF-8 as \xff. Other types provide a debug_form found by
// argument-dependent lookup.
std::string debug_form(std::string_view text);
inline std::string debug_form(const std::string& text) {
  return debug_form(std::string_view(text));
}
inline std::string debug_form(const char* text) { return debug_form(std::string_view(text)); }
inline std::string debug_form(bool value) { return value ? "true" : "false"; }
template <std::integral T>
requires(!std::same_as<T, bool>) std::string debug_form(T value) { return std::to_string(value); }

// "assertion `left == right` failed: message\n  left: L\n right: R"
std::string failed_equality(std::string_view message, std::string_view left_debug,
                            std::string_view right_debug);

inline constexpr std::string_view kMissingValueReport = "expected a value, found none";

template <typename T>
T require_some(std::optional<T> value, Location where = Location::here()) {
  if (!value) fail(std::string(kMissingValueReport), where);
  return std::move(*value);
}

template <typename T>
T require_some(std::optional<T> value, std::string_view message,
               Location where = Location::here()) {
  if (!value) fail(std::string(message), where);
  return std::move(*value);
}

template <typename T>
T require_ok(support::Result<T> result, Location where = Location::here()) {
  if (!result) fail("unexpected error: " + result.message(), where);
  return std::move(result).value();
}

template <typename T>
T require_ok(support::Result<T> result, std::string_view message,
             Location where = Location::here()) {
  if (!result) fail(std::string(message) + ": " + result.message(), where);
  return std::move(result).value();
}

inline void require_ok(const support::Status& status, Location where = Location::here()) {
  if (!status) fail("unexpected error: " + status.message(), where);
}

}  // namespace caserun

#define CHECK(condition)                                                \
  do {                                                                  \
    if (!(condition)) ::caserun::fail("assertion failed: " #condition); \
  } while (false)

#define CHECK_MSG(condition, message)             \
  do {                                            \
    if (!(condition)) ::caserun::fail((message)); \
  } while (false)

#define CHECK_EQ(left, right, message)                                                 \
  do {                                                                                 \
    const auto& caserun_left_ = (left);                                                \
    const auto& caserun_right_ = (right);                                              \
    if (!(caserun_left_ == caserun_right_)) {                                          \
      using ::caserun::debug_form;                                                     \
      ::caserun::fail(::caserun::failed_equality((message), debug_form(caserun_left_), \
                                                 debug_form(caserun_right_)));         \
    }                                                                                  \
  } while (false)
