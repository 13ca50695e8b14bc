// The suite short of memory (ulimit -v), at limits spread over where its runs of the tool, the
// reports and the ending of what the tool left run out: whatever fails, it says so and exits 1 or
// 101 (or 0 when its cases still pass), never ends in terminate, and leaves no sandbox and no
// process behind.
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

// In KiB: from where the suite can barely start its threads to where it runs short only of what
// a flood of the tool's output makes it hold.
constexpr int kLowestLimit = 20000;
constexpr int kHighestLimit = 50000;
constexpr int kLimitStep = 2000;
// Far above the suite's run of two cases.
constexpr auto kSuiteLimit = std::chrono::seconds(60);

// What went wrong in one run of the suite under `ulimit -v <kib>` with the fault; empty: nothing.
std::string run_short_of_memory(int kib, std::string_view fault) {
  const caserun::TempDir temporary = caserun::require_ok(caserun::TempDir::create("low-memory-"));
  const caserun::TempDir record = caserun::require_ok(caserun::TempDir::create("fault_record-"));
  process::Command command("/bin/sh");
  command.arg("-c")
      .arg(R"(ulimit -v "$0" && exec "$@")")
      .arg(std::to_string(kib))
      .arg(sibling("version_changelog").native())
      .arg("--exact")
      .arg("sentinel_equal_no_emit")
      .arg("version_remind_rollback_round_trip")
      .arg("--test-threads")
      .arg("2")
      .env("BIN_EXE_murl", sibling("murl_faulty").native())
      .env("MURL_FAULT", std::string(fault))
      .env("MURL_FAULT_RECORD", record.path().native())
      .env("TMPDIR", temporary.path().native())
      .env(vc::kToolTimeoutVariable, "10")
      .deadline(kSuiteLimit);
  const process::RunOutput output = caserun::require_ok(command.run(), "run the suite");
  std::string found;
  const int code = output.status.code();
  if (output.overrun) found += "\n  it has not ended within the deadline";
  if (output.status.signal() || (code != 0 && code != 1 && code != 101)) {
    found += "\n  it ended with " + process::debug_form(output.status);
  }
  if (output.standard_error.contains("terminate called")) found += "\n  it ended in terminate";
  for (const auto& entry : fs::directory_iterator(temporary.path())) {
    found += "\n  left in the temporary-files directory: " + entry.path().filename().string();
  }
  for (const pid_t pid : recorded_processes(record.path())) {
    if (gone(pid)) continue;
    found += "\n  process left behind: " + std::to_string(pid);
    ::kill(pid, SIGKILL);  // not to stay for the rest of the day
  }
  if (found.empty()) return found;
  return "\nulimit -v " + std::to_string(kib) + ", " + std::string(fault) + ":" + found +
         "\n  its standard error: " + output.standard_error;
}

}  // namespace

// A sanitizer reserves terabytes of address space for its shadow memory: under ulimit -v such a
// build cannot start at all.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SELFCHECK_LOW_MEMORY_CASE CASERUN_IGNORED_CASE
#else
#define SELFCHECK_LOW_MEMORY_CASE CASERUN_CASE
#endif

// A flood of the tool's standard output makes the suite hold the most; a leftover makes it end
// one, however short of memory it is.
SELFCHECK_LOW_MEMORY_CASE("low_memory::the_suite_fails_cleanly_and_leaves_nothing") {
  std::string found;
  for (int kib = kLowestLimit; kib <= kHighestLimit; kib += kLimitStep) {
    for (const std::string_view fault : {"stdout_flood", "leftover_setsid_holds_nothing"}) {
      found += run_short_of_memory(kib, fault);
    }
  }
  CHECK_MSG(found.empty(), "runs of the suite short of memory that went wrong:" + found);
}

#undef SELFCHECK_LOW_MEMORY_CASE

}  // namespace selfcheck
