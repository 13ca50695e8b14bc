// The deadline the suite gives each run of the tool, and how it reports a run the deadline cut
// short.
#include <array>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "selfcheck/failure_of.h"
#include "selfcheck/scoped_environment.h"
#include "version_changelog/case_frame.h"
#include "version_changelog/tool_timeout.h"

namespace {

namespace vc = version_changelog;

// One setting of the deadline variable and its outcome. A value with seconds is accepted, a value
// without seconds must be refused, and neither means the variable is unset and there is no
// deadline.
struct TimeoutRow {
  std::optional<std::string_view> value;  // none: unset
  std::optional<int> seconds;             // none: the case stops, or, unset, no deadline
};

// The refused value is appended exactly as given, so "1.5" ends the report with "got: 1.5" and an
// empty value leaves nothing after "got: ".
constexpr std::string_view kRefusal =
    "VERSION_CHANGELOG_TOOL_TIMEOUT must be a whole number of seconds from 1 to 86400; got: ";

// Both ends of the range are tried from each side: 1 and 86400 are accepted, 0 and 86401 refused.
// The other refused texts show that the whole value must be digits, with no sign, fraction, space
// or unit.
constexpr std::array kTimeoutRows = {
    TimeoutRow{std::nullopt, std::nullopt},
    TimeoutRow{"1", 1},
    TimeoutRow{"120", 120},
    TimeoutRow{"86400", 86400},
    TimeoutRow{"0", std::nullopt},
    TimeoutRow{"-1", std::nullopt},
    TimeoutRow{"1.5", std::nullopt},
    TimeoutRow{"", std::nullopt},
    TimeoutRow{" 2", std::nullopt},
    TimeoutRow{"2s", std::nullopt},
    // Past a day, and past what the number type holds.
    TimeoutRow{"86401", std::nullopt},
    TimeoutRow{"99999999999", std::nullopt},
};

CASERUN_CASE("tool_timeout::read_in_whole_seconds_and_none_when_unset") {
  // Keeps other holders of the lock from changing the environment between a row's setting of the
  // variable and tool_timeout's reading of it.
  const vc::EnvLock::Hold hold = vc::ENV_LOCK.take();
  for (const TimeoutRow& row : kTimeoutRows) {
    selfcheck::ScopedEnvironment environment;
    // An unset variable and an empty one are different rows: the first must give no deadline, the
    // second must be refused.
    environment.set(vc::kToolTimeoutVariable,
                    row.value ? std::optional<std::string>(*row.value) : std::nullopt);
    // Read back from the environment and not from the row, so a failure shows the value that was
    // really in place.
    const std::string label =
        "value " + selfcheck::shown(environment.current(vc::kToolTimeoutVariable));
    // Empty in two situations, when tool_timeout returns no deadline and when it stops before
    // returning, so `report` is needed to tell them apart.
    std::optional<std::chrono::seconds> timeout;
    const auto report = selfcheck::failure_of([&] { timeout = vc::tool_timeout(); });
    // Picks the refused values only. The unset row has no seconds either, but it goes on to the
    // checks below, where it must end without a report.
    if (row.value && !row.seconds) {
      CHECK_EQ(selfcheck::shown(report),
               selfcheck::shown(std::string(kRefusal) + std::string(*row.value)), label);
      continue;
    }
    // Has to come before the comparison: a stop leaves `timeout` empty, which for the unset row
    // would read as the expected "none".
    CHECK_MSG(!report, label + ": stopped with " + selfcheck::shown(report));
    // Compared as text so that a missing deadline and a number fit the same check: 120 seconds
    // gives "120", no deadline gives "none".
    CHECK_EQ(timeout ? std::to_string(timeout->count()) : "none",
             row.seconds ? std::to_string(*row.seconds) : "none", label);
  }
}

// A made-up result of a run and the exact text it must be reported as. Where `output` lists no
// processes left running, the report must say that nothing was left.
struct ReportRow {
  std::string_view label;
  process::RunOutput output;
  std::string_view report;
};

// No tool is started here: the command only supplies the "command line: /bin/tool hook-idle x"
// part. The rows show that `child_exited` chooses the opening. Before exit, the open streams are
// not mentioned; after it, the stream still held open is named along with the exit status. The
// byte \xFF, which is not valid UTF-8, must come out as the replacement character \xEF\xBF\xBD, in
// captured output and in process names alike.
CASERUN_CASE("tool_timeout::overrun_report_says_what_the_deadline_found") {
  process::Command command("/bin/tool");
  command.arg("hook-idle").arg("x");
  const std::array rows = {
      ReportRow{"not exited",
                {process::ExitStatus::killed_by(SIGKILL), "out\xFF\n", "err",
                 process::Overrun{.child_exited = false, .output_open = true, .error_open = true}},
                "L: tool has not exited within the deadline of 7 s "
                "(VERSION_CHANGELOG_TOOL_TIMEOUT); it has been killed; it left nothing running\n"
                "command line: /bin/tool hook-idle x\nstandard output so far: "
                "out\xEF\xBF\xBD\n\nstandard error so far: err"},
      ReportRow{"not exited, with what it started",
                {process::ExitStatus::killed_by(SIGKILL),
                 "",
                 "",
                 process::Overrun{.child_exited = false, .output_open = true, .error_open = false},
                 {{12, "helper"}, {40, "bad \xFF"}}},
                "L: tool has not exited within the deadline of 7 s "
                "(VERSION_CHANGELOG_TOOL_TIMEOUT); it has been killed; killed what it left "
                "running: process 12 (helper), process 40 (bad \xEF\xBF\xBD)\n"
                "command line: /bin/tool hook-idle x\nstandard output so far: \n"
                "standard error so far: "},
      ReportRow{"standard output held",
                {process::ExitStatus::exited(3), "", "",
                 process::Overrun{.child_exited = true, .output_open = true, .error_open = false}},
                "L: tool exited (exit status: 3) but its standard output is still held open by a "
                "process it left behind, at the deadline of 7 s (VERSION_CHANGELOG_TOOL_TIMEOUT); "
                "it left nothing running\ncommand line: /bin/tool hook-idle "
                "x\nstandard output so far: \nstandard error so far: "},
      ReportRow{"standard error held",
                {process::ExitStatus::exited(0),
                 "",
                 "e",
                 process::Overrun{.child_exited = true, .output_open = false, .error_open = true},
                 {{77, "holder"}}},
                "L: tool exited (exit status: 0) but its standard error is still held open by a "
                "process it left behind, at the deadline of 7 s (VERSION_CHANGELOG_TOOL_TIMEOUT); "
                "killed what it left running: process 77 (holder)\ncommand line: /bin/tool "
                "hook-idle x\nstandard output so far: \nstandard error so far: e"},
  };
  for (const ReportRow& row : rows) {
    // The label "L" and the 7 seconds given here are the ones spelled out in each expected text.
    CHECK_EQ(vc::overrun_report("L", command, row.output, std::chrono::seconds(7)),
             std::string(row.report), std::string(row.label));
  }
}

// A run that came to its own end says what it left running, and nothing when it left nothing.
CASERUN_CASE("tool_timeout::run_that_left_processes_running_says_which") {
  // Starts with no processes listed, which must give an empty note and not a line saying so.
  process::RunOutput output{process::ExitStatus::exited(0), "", ""};
  CHECK_EQ(vc::left_running_note("L", output), std::string(), "nothing left running");
  // The note must keep this order, join the entries with a comma and end with a newline.
  output.left_running = {{12, "sleep"}, {13, "sh"}};
  CHECK_EQ(vc::left_running_note("L", output),
           std::string("L: killed what it left running: process 12 (sleep), process 13 (sh)\n"),
           "two processes left running");
}

}  // namespace
