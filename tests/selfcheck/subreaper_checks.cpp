// The suite needs to be a child subreaper only to run cases: a suite that cannot become one (the
// call refused through strace's fault injection) still shows its help and its listing, and
// refuses a run with exit status 1 and the reason.
#include <string>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "process/command.h"
#include "version_changelog/invocation.h"

namespace selfcheck {
namespace {

namespace vc = version_changelog;

process::RunOutput run_refused_subreaper(const std::vector<std::string>& arguments) {
  const auto self = caserun::require_some(vc::current_executable(), "the checks' own path");
  process::Command command("strace");
  command.arg("-qq")
      .arg("-o")
      .arg("/dev/null")
      .arg("-e")
      .arg("trace=prctl")
      .arg("-e")
      .arg("inject=prctl:error=EINVAL");
  command.arg((self.parent_path() / "version_changelog").native());
  for (const std::string& argument : arguments) command.arg(argument);
  // Leak checking stops the world with ptrace, which a traced process cannot.
  command.env("ASAN_OPTIONS", "detect_leaks=0");
  return caserun::require_ok(command.run(), "run strace");
}

}  // namespace

CASERUN_CASE("subreaper::help_and_list_need_no_subreaper_a_run_does") {
  const auto help = run_refused_subreaper({"--help"});
  CHECK_EQ(help.status.code(), 0, "exit status of --help; standard error: " + help.standard_error);
  CHECK_MSG(help.standard_output.starts_with("usage: version_changelog "),
            "--help printed:\n" + help.standard_output);

  const auto list = run_refused_subreaper({"--list", "--format", "terse"});
  CHECK_EQ(list.status.code(), 0, "exit status of --list; standard error: " + list.standard_error);
  CHECK_MSG(list.standard_output.starts_with("block_reason_matches_reference_invariants: test\n"),
            "--list printed:\n" + list.standard_output);

  const auto run = run_refused_subreaper({"--exact", "sentinel_equal_no_emit"});
  CHECK_EQ(run.status.code(), 1, "exit status of a run; standard output: " + run.standard_output);
  CHECK_EQ(run.standard_error,
           std::string("version_changelog: become a child subreaper: Invalid argument\n"),
           "standard error of a run");
}

}  // namespace selfcheck
