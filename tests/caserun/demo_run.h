// Running caserun_demo, the executable of demo cases that sits next to caserun_checks, and
// reading what it printed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "process/command.h"

namespace caserun_checks {

// Runs the demo with these arguments; stops the case when it cannot be run.
process::RunOutput run_demo(const std::vector<std::string>& arguments);

// The report with what changes from run to run made fixed: "finished in 0.01s" becomes
// "finished in T" and the line of a failure location ("demo_reports.cpp:12:") "L".
std::string steady(std::string_view report);

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(std::string_view text);

}  // namespace caserun_checks
