// version_changelog: checks from the outside how murl tells its user that its version changed.
#include <algorithm>
#include <array>
#include <string_view>

#include "caserun/case.h"
#include "caserun/output.h"
#include "caserun/owned_temp_dirs.h"
#include "caserun/runner.h"
#include "process/subreaper.h"
#include "support/result.h"
#include "version_changelog/case_frame.h"
#include "version_changelog/cases.h"

namespace {

namespace vc = version_changelog;

constexpr caserun::Case integration(std::string_view name, void (*function)()) {
  return caserun::Case{.name = name,
                       .function = function,
                       .ignored = false,
                       .should_fail = false,
                       .kind = caserun::Kind::integration_check};
}

// In byte order of the names.
constexpr std::array kCases = {
    integration("block_reason_matches_reference_invariants",
                vc::block_reason_matches_reference_invariants),
    integration("echo_commune_does_not_spawn_when_version_block_fires",
                vc::echo_commune_does_not_spawn_when_version_block_fires),
    integration("first_install_silent_writes_sentinel", vc::first_install_silent_writes_sentinel),
    integration("malformed_sentinel_treated_as_first_install",
                vc::malformed_sentinel_treated_as_first_install),
    integration("multi_step_mismatch_emits_block_with_step_count",
                vc::multi_step_mismatch_emits_block_with_step_count),
    integration("murl_echo_commune_guard_skips_emission",
                vc::murl_echo_commune_guard_skips_emission),
    integration("murl_message_lands_on_self_perch_spool",
                vc::murl_message_lands_on_self_perch_spool),
    integration("no_perch_skips_emission", vc::no_perch_skips_emission),
    integration("sentinel_equal_no_emit", vc::sentinel_equal_no_emit),
    integration("single_step_mismatch_emits_block", vc::single_step_mismatch_emits_block),
    integration("stop_hook_active_skips_emission", vc::stop_hook_active_skips_emission),
    integration("stop_hook_produces_no_stdout_on_mismatch",
                vc::stop_hook_produces_no_stdout_on_mismatch),
    integration("version_remind_missing_arg_exits_nonzero",
                vc::version_remind_missing_arg_exits_nonzero),
    integration("version_remind_non_semver_exits_1", vc::version_remind_non_semver_exits_1),
    integration("version_remind_rollback_round_trip", vc::version_remind_rollback_round_trip),
};

static_assert(std::ranges::is_sorted(kCases, {}, &caserun::Case::name),
              "the registry stands in byte order of the names");

// Before the first case: the sandboxes of runs that were killed are removed (SIGKILL reaches no
// handler; CTest's TIMEOUT sends it), and what a run of the tool leaves behind outside its process
// group comes to the suite when orphaned, so that the run can end it. A system that refuses (a
// sandbox, a seccomp policy) still gets its cases run, told what they can then miss.
support::Status prepare_run() {
  caserun::remove_ones_left_by_ended_runs(vc::kSandboxPrefix);
  if (const support::Status became = process::become_child_subreaper(); !became) {
    caserun::write_console(caserun::Console::standard_error,
                           "version_changelog: " + became.message() +
                               "; the cases run without it: a process murl leaves running outside "
                               "its process group (setsid, a double fork) is not ended with its "
                               "run and can outlive the suite\n");
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // --help and --list need no child subreaper. Every case takes ENV_LOCK: one can work at a time.
  const caserun::RunnerSettings settings{.prepare_run = prepare_run, .cases_at_once = 1};
  return caserun::run(kCases, argc, argv, settings);
}
