// A failed case shows what the tool said: in its output, right before the case's own report, which
// stays as it is and last, the exit status of the tool's last run and its standard error,
// whichever judgement failed.
#include <array>
#include <string>
#include <string_view>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "selfcheck/suite_run.h"

namespace selfcheck {
namespace {

// The block of `case_name` in the failures section, its header line included, up to the next.
std::string failure_block(std::string_view output, std::string_view case_name) {
  const std::string header = "---- " + std::string(case_name) + " stdout ----\n";
  const std::size_t start = output.find(header);
  if (start == std::string_view::npos) return "";
  const std::size_t end =
      std::min(output.find("\n\n---- ", start), output.find("\n\nfailures:\n", start));
  return std::string(output.substr(start, end - start));
}

}  // namespace

// exit_nonzero: murl exits 3 after writing "murl: injected failure" to standard error. Every
// idle-hook and version-remind case that fails on it shows both.
CASERUN_CASE("tool_said::every_failed_case_shows_the_tool_s_exit_status_and_standard_error") {
  constexpr std::array<std::string_view, 12> kFailing = {
      "block_reason_matches_reference_invariants",
      "echo_commune_does_not_spawn_when_version_block_fires",
      "first_install_silent_writes_sentinel",
      "malformed_sentinel_treated_as_first_install",
      "multi_step_mismatch_emits_block_with_step_count",
      "murl_message_lands_on_self_perch_spool",
      "no_perch_skips_emission",
      "sentinel_equal_no_emit",
      "single_step_mismatch_emits_block",
      "stop_hook_active_skips_emission",
      "stop_hook_produces_no_stdout_on_mismatch",
      "version_remind_rollback_round_trip",
  };
  const SuiteRun run = run_suite("exit_nonzero", kFailing);
  CHECK_EQ(run.exit_code, 101, "exit status of version_changelog\n" + run.output + run.errors);
  std::string missing;
  for (const std::string_view name : kFailing) {
    const std::string block = failure_block(run.output, name);
    const std::string label = name.starts_with("version_remind") ? "murl version-remind subprocess"
                                                                 : "murl hook-idle subprocess";
    // murl's own diagnostic (a payload that names no session, for one) may come before the fault's.
    const std::string status = label + " ended with exit status: 3; its standard error:\n";
    const std::string said = "murl: injected failure\ncase '" + std::string(name) + "' failed at ";
    if (!block.contains(status) || !block.contains(said)) {
      missing += "\n" + std::string(name) + ":\n" + block + "\n";
    }
  }
  CHECK_MSG(missing.empty(), "blocks without what murl said right before the report:" + missing);
}

}  // namespace selfcheck
