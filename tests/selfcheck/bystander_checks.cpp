// The suite started as shells and CI scripts start it, with children of its own from before its
// first case: a shell's background job, or the tee of `exec > >(tee log)` that keeps a log of its
// output. Neither is murl's: both outlive every run of murl, and the suite passes.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "caserun/temp_dir.h"
#include "process/command.h"
#include "selfcheck/suite_run.h"
#include "support/whole_file.h"
#include "version_changelog/invocation.h"
#include "version_changelog/tool_timeout.h"

namespace selfcheck {
namespace {

namespace fs = std::filesystem;
namespace vc = version_changelog;

// Far above two cases' runs of murl.
constexpr auto kSuiteLimit = std::chrono::seconds(60);

constexpr std::string_view kCases =
    R"("$0" --exact sentinel_equal_no_emit single_step_mismatch_emits_block --test-threads 1 )"
    R"(--show-output)";
constexpr std::string_view kPassed = "\ntest result: ok. 2 passed; 0 failed;";

// Runs `script` in bash with the suite as $0 and `log` as $1, murl_faulty without a fault as murl.
process::RunOutput run_in_bash(const std::string& script, const fs::path& log) {
  process::Command bash("bash");
  bash.arg("-c")
      .arg(script)
      .arg(sibling("version_changelog").native())
      .arg(log.native())
      .env("BIN_EXE_murl", sibling("murl_faulty").native())
      .env_remove("MURL_FAULT")
      .env(vc::kToolTimeoutVariable, "10")
      .deadline(kSuiteLimit);
  process::RunOutput output = caserun::require_ok(bash.run(), "run bash");
  CHECK_MSG(!output.overrun, "the suite has not ended within " +
                                 std::to_string(kSuiteLimit.count()) + " s:\n" +
                                 output.standard_output + output.standard_error);
  return output;
}

}  // namespace

// The job, which holds none of the suite's streams, is still running when the suite has ended: this
// run, not the suite, finds it and ends it.
CASERUN_CASE("bystanders::a_background_job_of_the_shell_outlives_the_runs_of_murl") {
  const process::RunOutput output = run_in_bash(
      R"(sleep 1009 </dev/null >/dev/null 2>&1 & echo "job $!"; exec )" + std::string(kCases),
      "/dev/null");
  const std::string shown =
      "\nthe suite's output:\n" + output.standard_output + output.standard_error;
  CHECK_EQ(output.status.code(), 0, "exit status of version_changelog" + shown);
  CHECK_MSG(output.standard_output.contains(kPassed), "no line" + std::string(kPassed) + shown);
  CHECK_MSG(!output.standard_output.contains("killed what it left running"),
            "the suite killed something" + shown);
  const std::size_t end = output.standard_output.find('\n');
  const std::string job_line = output.standard_output.substr(0, end);
  CHECK_EQ(output.left_running.size(), std::size_t{1},
           "processes left when the suite ended" + shown);
  CHECK_EQ("job " + std::to_string(output.left_running.front().pid) + " (" +
               output.left_running.front().name + ")",
           job_line + " (sleep)", "the job, left running by the suite");
}

CASERUN_CASE("bystanders::the_tee_that_keeps_the_suite_s_log_outlives_the_runs_of_murl") {
  const caserun::TempDir directory = caserun::require_ok(caserun::TempDir::create("tee_log-"));
  const fs::path log = directory.path() / "suite.log";
  const process::RunOutput output =
      run_in_bash(R"(exec > >(tee "$1") 2>&1; exec )" + std::string(kCases), log);
  const support::Result<std::string> read = support::read_file(log);
  const std::string logged = read ? *read : "(no log: " + read.message() + ")";
  const std::string shown = "\nthe log:\n" + logged + "\nthe output:\n" + output.standard_output;
  CHECK_EQ(output.status.code(), 0, "exit status of version_changelog" + shown);
  CHECK_MSG(logged.contains(kPassed), "no line" + std::string(kPassed) + " in the log" + shown);
  CHECK_MSG(output.standard_output.contains(kPassed),
            "no line" + std::string(kPassed) + " on the terminal's side" + shown);
}

}  // namespace selfcheck
