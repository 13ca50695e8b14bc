// The suite's case frame seen from outside, over more than one case in one process.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "selfcheck/failure_of.h"
#include "selfcheck/suite_run.h"

namespace {

// The first case fails under the fault and leaves ENV_LOCK poisoned; the second, which that
// fault does not touch, must run and pass as if it ran alone.
CASERUN_CASE("faults::frame::a_failed_case_leaves_the_next_unaffected") {
  constexpr std::array<std::string_view, 2> kCases = {"block_reason_matches_reference_invariants",
                                                      "sentinel_equal_no_emit"};
  const selfcheck::SuiteRun run = selfcheck::run_suite("no_spool_row", kCases);
  const std::string shown_run = "\nthe suite's output:\n" + run.output + run.errors;

  CHECK_EQ(run.exit_code, 101, "exit status of version_changelog" + shown_run);
  const std::size_t failed = run.output.find("\ntest " + std::string(kCases[0]) + " ... FAILED\n");
  const std::size_t passed = run.output.find("\ntest " + std::string(kCases[1]) + " ... ok\n");
  CHECK_MSG(failed != std::string::npos && passed != std::string::npos && failed < passed,
            "the failed case must come first and the next must pass" + shown_run);
  CHECK_EQ(selfcheck::shown(selfcheck::failure_report(run.output, kCases[0])),
           selfcheck::shown("version-change body must be in spool"), "the first case's report");
  const std::string summary = "test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; " +
                              std::to_string(selfcheck::suite_case_count() - kCases.size()) +
                              " filtered out;";
  CHECK_MSG(run.output.contains(summary), "no line " + summary + shown_run);
  CHECK_EQ(run.homes.size(), std::size_t{2}, "murl_faulty runs, one per case");
  CHECK_MSG(run.homes[0] != run.homes[1],
            "the two cases shared a sandbox: " + run.homes[0].string());
  for (const std::filesystem::path& home : run.homes) {
    CHECK_MSG(!std::filesystem::exists(home), "sandbox left behind: " + home.string());
  }
}

}  // namespace
