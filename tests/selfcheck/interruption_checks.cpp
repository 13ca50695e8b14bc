// The suite interrupted as a person at a terminal (Ctrl-C, Ctrl-\), CTest's TIMEOUT or a CI
// cancellation interrupts it: on SIGINT, SIGQUIT, SIGTERM and SIGHUP it ends every run of the tool
// and what the run left, removes its sandboxes, and dies of the same signal, so that whoever
// started it sees it killed.
// Each check runs the whole suite with the temporary-files directory of its own, interrupts it
// while a tool's run is going on, and finds no process and no sandbox left.
#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "caserun/temp_dir.h"
#include "process/child.h"
#include "process/environment.h"
#include "selfcheck/suite_run.h"
#include "support/whole_file.h"
#include "version_changelog/invocation.h"
#include "version_changelog/tool_timeout.h"

namespace selfcheck {
namespace {

namespace fs = std::filesystem;
namespace vc = version_changelog;

// Far more than the suite needs to end what it runs once interrupted.
constexpr auto kDyingLimit = std::chrono::seconds(10);
// How long a fault's run may take to start and record itself.
constexpr auto kStartLimit = std::chrono::seconds(20);

// The whole suite, `tool` as murl, its temporary files in `temporary`, started and left running.
process::Child start_suite(const fs::path& tool, const fs::path& temporary,
                           const std::vector<process::EnvChange>& more) {
  std::vector<process::EnvChange> changes = {
      {"BIN_EXE_murl", tool.native()},
      {"TMPDIR", temporary.native()},
      {std::string(vc::kToolTimeoutVariable), std::nullopt},
  };
  changes.insert(changes.end(), more.begin(), more.end());
  const auto environment = process::apply_changes(process::current_environment(), changes);
  const std::vector<std::string> arguments = {"--test-threads", "2"};
  process::Child suite = caserun::require_ok(
      process::Child::spawn(sibling("version_changelog").native(), arguments, environment),
      "start version_changelog");
  // Nothing to read from it: its standard streams, once closed here, fail its writes (EPIPE).
  (void)suite.take_streams();
  return suite;
}

// How the suite ended, or none when it had not within kDyingLimit (it is killed then).
std::optional<process::ExitStatus> ending(process::Child& suite) {
  pollfd exited{suite.exit_notice().get(), POLLIN, 0};
  const int waited =
      ::poll(&exited, 1, static_cast<int>(std::chrono::milliseconds(kDyingLimit).count()));
  if (waited != 1) (void)suite.kill_group();
  const auto status = caserun::require_ok(suite.wait(), "wait for version_changelog");
  if (waited != 1) return std::nullopt;
  return status;
}

std::string shown(const std::optional<process::ExitStatus>& status) {
  return status ? process::debug_form(*status)
                : "still running after " + std::to_string(kDyingLimit.count()) + " s";
}

// What the suite left in its temporary-files directory.
std::vector<std::string> left_in(const fs::path& temporary) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(temporary)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

struct Row {
  int signal;
  std::string_view fault;  // of murl_faulty's run that is going on when the signal comes
};

void check_interrupted_run(const Row& row) {
  const std::string label =
      "SIG" + std::string(sigabbrev_np(row.signal)) + " during " + std::string(row.fault);
  const caserun::TempDir temporary =
      caserun::require_ok(caserun::TempDir::create("interrupted-suite-"));
  const caserun::TempDir record = caserun::require_ok(caserun::TempDir::create("fault_record-"));
  process::Child suite = start_suite(
      sibling("murl_faulty"), temporary.path(),
      {{"MURL_FAULT", std::string(row.fault)}, {"MURL_FAULT_RECORD", record.path().native()}});

  // The fault records the process it leaves going once the tool's run is under way.
  const auto give_up = std::chrono::steady_clock::now() + kStartLimit;
  while (recorded_processes(record.path()).empty() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::vector<pid_t> processes = recorded_processes(record.path());
  CHECK_MSG(!processes.empty(), label + ": murl_faulty recorded no process");
  const support::Status sent = suite.send_signal(row.signal);
  CHECK_MSG(sent.ok(), label + ": send the signal: " + sent.message());

  const auto status = ending(suite);
  std::vector<pid_t> alive;
  for (const pid_t pid : processes) {
    if (gone(pid)) continue;
    alive.push_back(pid);
    ::kill(pid, SIGKILL);  // not to stay for the rest of the day
  }
  // Every finding at once: how it ended, what processes and what files it left.
  std::string found;
  if (shown(status) != shown(process::ExitStatus::killed_by(row.signal))) {
    found += "\nthe suite ended with " + shown(status);
  }
  for (const pid_t pid : alive) found += "\nprocess left behind: " + std::to_string(pid);
  for (const std::string& name : left_in(temporary.path())) {
    found += "\nleft in the temporary-files directory: " + name;
  }
  CHECK_MSG(found.empty(), label + ":" + found);
}

}  // namespace

// A tool that never exits, in its own process group; one that exited but left a process in a
// session of its own holding its pipes.
CASERUN_CASE("interruption::sigint_ends_a_hung_tool_and_removes_the_sandbox") {
  check_interrupted_run({SIGINT, "never_exits"});
}

CASERUN_CASE("interruption::sigterm_ends_what_the_tool_left_and_removes_the_sandbox") {
  check_interrupted_run({SIGTERM, "leftover_setsid_holds_pipes"});
}

CASERUN_CASE("interruption::sighup_ends_a_hung_tool_and_removes_the_sandbox") {
  check_interrupted_run({SIGHUP, "never_exits"});
}

CASERUN_CASE("interruption::sigquit_ends_a_hung_tool_and_removes_the_sandbox") {
  check_interrupted_run({SIGQUIT, "never_exits"});
}

// The real murl, whose runs take milliseconds: SIGTERM at moments spread over the whole run of the
// suite leaves no sandbox, whether it came during a run of murl, between two, or after the last.
CASERUN_CASE("interruption::sigterm_at_any_moment_of_a_real_run_leaves_no_sandbox") {
  int interrupted = 0;
  for (int delay_ms = 5; delay_ms <= 205; delay_ms += 20) {
    const std::string label = "SIGTERM after " + std::to_string(delay_ms) + " ms";
    const caserun::TempDir temporary =
        caserun::require_ok(caserun::TempDir::create("interrupted-suite-"));
    process::Child suite = start_suite(sibling("murl"), temporary.path(), {});
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    const support::Status sent = suite.send_signal(SIGTERM);
    CHECK_MSG(sent.ok(), label + ": send the signal: " + sent.message());
    const auto status = ending(suite);
    // A suite that was done before the signal came has exited by itself.
    CHECK_MSG(status && (*status == process::ExitStatus::killed_by(SIGTERM) ||
                         status->signal() == std::nullopt),
              label + ": the suite ended with " + shown(status));
    if (status->signal()) ++interrupted;
    const std::vector<std::string> left = left_in(temporary.path());
    CHECK_MSG(left.empty(), label + ": left in the temporary-files directory: " + listed(left));
  }
  // The earliest signals come before the suite can have finished.
  CHECK_MSG(interrupted > 0, "every run of the suite had finished before its signal came");
}

}  // namespace selfcheck
