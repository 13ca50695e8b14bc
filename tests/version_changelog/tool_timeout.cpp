/*
 * Turns the timeout variable into a checked deadline and words what is reported about a run's
 * leftovers or overrun. The deadline is parsed strictly, so a mistyped value stops the case
 * instead of running without a limit. Both report functions share one wording for killed
 * processes, and the overrun report adds the command line and the output read so far.
 */
#include "version_changelog/tool_timeout.h"

#include <charconv>
#include <cstdlib>
#include <vector>

#include "caserun/check.h"
#include "version_changelog/invocation.h"
#include "version_changelog/text.h"

namespace version_changelog {
namespace {

// Joins with single spaces and no quoting, so one argument "a b" reads the same as two arguments
// "a" and "b".
std::string command_line(const process::Command& command) {
  std::string line = command.program();
  for (const std::string& argument : command.arguments()) line += " " + argument;
  return line;
}

// What the run found left running and killed, its names decoded as every judgement decodes text.
std::string left_running(const std::vector<process::EndedProcess>& processes) {
  // Only the overrun report gets here with an empty list, since left_running_note returns before
  // calling.
  if (processes.empty()) return "it left nothing running";
  std::string text = "killed what it left running: ";
  for (std::size_t i = 0; i < processes.size(); ++i) {
    if (i > 0) text += ", ";
    text += "process " + std::to_string(processes[i].pid) + " (" +
            decode_utf8_lossy(processes[i].name) + ")";
  }
  return text;
}

// Expects at least one stream to be open, as the last choice names standard error without testing
// it. The verb is included so that it agrees with one stream or two.
std::string held_streams(const process::Overrun& overrun) {
  if (overrun.output_open && overrun.error_open) {
    return "standard output and standard error are";
  }
  return overrun.output_open ? "standard output is" : "standard error is";
}

}  // namespace

std::optional<std::chrono::seconds> tool_timeout() {
  const char* value = std::getenv(kToolTimeoutVariable);
  if (value == nullptr) return std::nullopt;
  const std::string_view text(value);
  int seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // Parsing stops at the first character that is no digit, so "60s" yields 60 but fails the end
  // test. Empty or overflowing text sets the error, and "-5" parses but fails the range test.
  if (error != std::errc() || end != text.data() + text.size() || seconds <= 0 ||
      seconds > kLongestToolTimeout.count()) {
    caserun::fail(
        std::string(kToolTimeoutVariable) + " must be a whole number of seconds from 1 to " +
        std::to_string(kLongestToolTimeout.count()) + "; got: " + decode_utf8_lossy(text));
  }
  return std::chrono::seconds(seconds);
}

std::string left_running_note(std::string_view label, const process::RunOutput& output) {
  if (output.left_running.empty()) return {};
  return std::string(label) + ": " + left_running(output.left_running) + "\n";
}

std::string overrun_report(std::string_view label, const process::Command& command,
                           const process::RunOutput& output, std::chrono::seconds timeout) {
  // value() throws when no overrun is set, so call this only for a run that was cut short.
  const process::Overrun& overrun = output.overrun.value();
  const std::string deadline =
      "the deadline of " + std::to_string(timeout.count()) + " s (" + kToolTimeoutVariable + ")";
  std::string report(label);
  if (!overrun.child_exited) {
    report += ": tool has not exited within " + deadline + "; it has been killed; " +
              left_running(output.left_running);
  } else {
    report += ": tool exited (" + process::debug_form(output.status) + ") but its " +
              held_streams(overrun) + " still held open by a process it left behind, at " +
              deadline + "; " + left_running(output.left_running);
  }
  return report + "\ncommand line: " + command_line(command) +
         "\nstandard output so far: " + shown_stdout(output) +
         "\nstandard error so far: " + shown_stderr(output);
}

}  // namespace version_changelog
