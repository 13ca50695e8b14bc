#include "version_changelog/tool_timeout.h"

#include <charconv>
#include <cstdlib>

#include "caserun/check.h"
#include "version_changelog/invocation.h"
#include "version_changelog/text.h"

namespace version_changelog {
namespace {

std::string command_line(const process::Command& command) {
  std::string line = command.program();
  for (const std::string& argument : command.arguments()) line += " " + argument;
  return line;
}

std::string held_streams(const process::Overrun& overrun) {
  if (overrun.output_open && overrun.error_open) {
    return "standard output and standard error are";
  }
  return overrun.output_open ? "standard output is" : "standard error is";
}

}  // namespace

std::chrono::seconds tool_timeout() {
  const char* value = std::getenv(kToolTimeoutVariable);
  if (value == nullptr) return kDefaultToolTimeout;
  const std::string_view text(value);
  int seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size() || seconds <= 0 ||
      seconds > kLongestToolTimeout.count()) {
    caserun::fail(
        std::string(kToolTimeoutVariable) + " must be a whole number of seconds from 1 to " +
        std::to_string(kLongestToolTimeout.count()) + "; got: " + decode_utf8_lossy(text));
  }
  return std::chrono::seconds(seconds);
}

std::string overrun_report(std::string_view label, const process::Command& command,
                           const process::RunOutput& output, std::chrono::seconds timeout) {
  const process::Overrun& overrun = output.overrun.value();
  const std::string deadline =
      "the deadline of " + std::to_string(timeout.count()) + " s (" + kToolTimeoutVariable + ")";
  std::string report(label);
  if (!overrun.child_exited) {
    report += ": tool has not exited within " + deadline +
              "; it and every process it started have been killed";
  } else {
    report += ": tool exited (" + process::debug_form(output.status) + ") but its " +
              held_streams(overrun) + " still held open by a process it left behind, at " +
              deadline + "; the processes it left behind have been killed";
  }
  return report + "\ncommand line: " + command_line(command) +
         "\nstandard output so far: " + shown_stdout(output) +
         "\nstandard error so far: " + shown_stderr(output);
}

}  // namespace version_changelog
