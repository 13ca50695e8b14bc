// The deadline of every run of the tool, and the report of a run it cut short. The suite reads it
// from VERSION_CHANGELOG_TOOL_TIMEOUT, in whole seconds; the tool inherits the variable as it
// inherits every one its invocation does not change. Unset, a run has no deadline: a case waits
// for the tool as long as it runs, named once it has been running for a minute, and whoever runs
// the suite unattended (CTest, scripts/test) sets the variable.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "process/command.h"

namespace version_changelog {

inline constexpr const char* kToolTimeoutVariable = "VERSION_CHANGELOG_TOOL_TIMEOUT";
// A day: far more than any run of murl needs, and a bound that no clock arithmetic overflows.
inline constexpr std::chrono::seconds kLongestToolTimeout{86400};

// The variable's value, or none when it is unset. A value that is not a whole number of seconds
// from 1 to kLongestToolTimeout stops the case with "VERSION_CHANGELOG_TOOL_TIMEOUT must be a
// whole number of seconds from 1 to 86400; got: <value>".
std::optional<std::chrono::seconds> tool_timeout();

// Why the run of `command` that gave `output` (whose overrun is set) failed, after "<label>: ":
// that the tool has not exited within `timeout` and has been killed, or that it exited, with its
// exit status, but a process it left behind held its standard output or standard error open at
// that point; then what the run found left running and killed ("killed what it left running:
// process 12 (name), ...", or "it left nothing running"); then the command line and what had been
// read of both outputs, decoded as every judgement decodes output.
std::string overrun_report(std::string_view label, const process::Command& command,
                           const process::RunOutput& output, std::chrono::seconds timeout);

// For a run that came to its own end: "<label>: killed what it left running: process 12 (name),
// ...", and a line feed, when it left processes running; else nothing.
std::string left_running_note(std::string_view label, const process::RunOutput& output);

}  // namespace version_changelog
