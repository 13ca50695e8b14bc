// Running the demo executables that sit next to caserun_checks (caserun_demo, caserun_demo_solo)
// and reading what they printed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "process/command.h"

namespace caserun_checks {

// A command for the executable of that name next to this one, with these arguments.
process::Command sibling_command(std::string_view executable,
                                 const std::vector<std::string>& arguments);

// Runs the command; stops the case when it cannot be run.
process::RunOutput run_command(const process::Command& command);

// Runs caserun_demo with these arguments; stops the case when it cannot be run.
process::RunOutput run_demo(const std::vector<std::string>& arguments);

// The report with what changes from run to run made fixed: "finished in 0.01s" becomes
// "finished in T" and the line of a failure location ("demo_reports.cpp:12:") "L".
std::string steady(std::string_view report);

// How often `part` stands in `text`, overlaps counted.
std::size_t occurrences(std::string_view text, std::string_view part);

// The words with a space before each, for naming arguments or cases in a message.
std::string joined(const std::vector<std::string>& words);

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(std::string_view text);

}  // namespace caserun_checks
