// Runs of `murl version-remind`, which records the version it is given in the sentinel.
#include <optional>
#include <string>
#include <string_view>

#include "caserun/check.h"
#include "version_changelog/case_frame.h"
#include "version_changelog/cases.h"
#include "version_changelog/fixtures.h"
#include "version_changelog/invocation.h"
#include "version_changelog/text.h"

namespace version_changelog {
namespace {

constexpr std::string_view kRuleWord = "semver";

process::RunOutput run_version_remind(const std::filesystem::path& home,
                                      std::optional<std::string_view> version) {
  process::Command command = version_remind_command(home);
  if (version) command.arg(std::string(*version));
  command.seek(std::string(kRuleWord));
  return run_or_stop(command, kVersionRemindLabel);
}

// Whether standard error names the rule in any letter case anywhere, also past the part the run
// kept. Lowering the decoded text changes only ASCII letters of the word, so its bytes tell.
bool names_the_rule(const process::RunOutput& output) {
  return ascii_lowercase(output.standard_error).contains(kRuleWord) ||
         (output.error_left_out && output.error_left_out->sought_found);
}

}  // namespace

void version_remind_missing_arg_exits_nonzero() {
  const CaseFrame frame(std::nullopt);

  const process::RunOutput output = run_version_remind(frame.sandbox(), std::nullopt);

  CHECK_MSG(!output.status.success(),
            "a missing positional argument must make the command-line parser exit non-zero; "
            "got: " +
                process::debug_form(output.status));
  // Untrimmed: white space alone still shows the parser said something.
  CHECK_MSG(!output.standard_error.empty(),
            "the command-line parser must write its usage or error to stderr");
}

void version_remind_non_semver_exits_1() {
  const CaseFrame frame(std::nullopt);
  const std::filesystem::path& home = frame.sandbox();

  const process::RunOutput output = run_version_remind(home, "not-a-version");

  const std::string err_text = shown_stderr(output);
  CHECK_EQ(output.status.code(), 1, "non-semver arg must exit 1; stderr=" + err_text);
  CHECK_MSG(names_the_rule(output), "stderr must mention `semver`; got: " + err_text);
  CHECK_MSG(!read_sentinel(home), "sentinel must not be written on validation failure");
}

void version_remind_rollback_round_trip() {
  const CaseFrame frame("1.10.10");
  const std::filesystem::path& home = frame.sandbox();
  write_sentinel(home, "1.10.10");

  const process::RunOutput output = run_version_remind(home, "1.10.9");

  CHECK_MSG(output.status.success(), "exit non-zero: " + process::debug_form(output.status));
  const std::string sentinel = caserun::require_some(read_sentinel(home), "sentinel must exist");
  CHECK_MSG(sentinel.contains(R"("version":"1.10.9")"),
            "sentinel rolled back to 1.10.9; got: " + sentinel);
}

}  // namespace version_changelog
