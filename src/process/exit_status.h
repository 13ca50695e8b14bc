// How a child process ended: its exit code, or the signal that ended it.
#pragma once

#include <optional>
#include <string>

namespace process {

class ExitStatus {
 public:
  static ExitStatus exited(int code) { return ExitStatus(code, std::nullopt); }
  static ExitStatus killed_by(int signal) { return ExitStatus(-1, signal); }

  bool success() const { return !signal_ && code_ == 0; }
  // The exit code, or -1 when the child was ended by a signal and has none.
  int code() const { return code_; }
  std::optional<int> signal() const { return signal_; }

  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;

 private:
  ExitStatus(int code, std::optional<int> signal) : code_(code), signal_(signal) {}
  int code_;
  std::optional<int> signal_;
};

// "exit status: 1", or "signal: 9 (SIGKILL)" for a child ended by a signal ("signal: 40" for one
// without a name).
std::string debug_form(const ExitStatus& status);

}  // namespace process
