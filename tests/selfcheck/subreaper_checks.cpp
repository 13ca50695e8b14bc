// The suite tries to become a child subreaper only to run cases: a suite that cannot become one
// (the call refused through strace's fault injection) still shows its help and its listing, and
// runs its cases without one, saying on one line why and what can then escape.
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
      .arg("inject=prctl:error=EPERM");
  command.arg((self.parent_path() / "version_changelog").native());
  for (const std::string& argument : arguments) command.arg(argument);
  // Leak checking stops the world with ptrace, which a traced process cannot.
  command.env("ASAN_OPTIONS", "detect_leaks=0")
      .env("BIN_EXE_murl", (self.parent_path() / "murl").native());
  return caserun::require_ok(command.run(), "run strace");
}

}  // namespace

CASERUN_CASE("subreaper::a_refused_subreaper_leaves_the_cases_to_run_without_one") {
  const auto help = run_refused_subreaper({"--help"});
  CHECK_EQ(help.status.code(), 0, "exit status of --help; standard error: " + help.standard_error);
  CHECK_MSG(help.standard_output.starts_with("usage: version_changelog "),
            "--help printed:\n" + help.standard_output);

  const auto list = run_refused_subreaper({"--list", "--format", "terse"});
  CHECK_EQ(list.status.code(), 0, "exit status of --list; standard error: " + list.standard_error);
  CHECK_MSG(list.standard_output.starts_with("block_reason_matches_reference_invariants: test\n"),
            "--list printed:\n" + list.standard_output);

  const auto run = run_refused_subreaper({"--exact", "sentinel_equal_no_emit"});
  CHECK_EQ(run.status.code(), 0,
           "exit status of a run; standard output:\n" + run.standard_output + "standard error:\n" +
               run.standard_error);
  CHECK_MSG(run.standard_output.contains("\ntest sentinel_equal_no_emit ... ok\n"),
            "the case did not run and pass:\n" + run.standard_output);
  CHECK_EQ(run.standard_error,
           std::string("version_changelog: become a child subreaper: Operation not permitted; the "
                       "cases run without it: a process murl leaves running outside its process "
                       "group (setsid, a double fork) is not ended with its run and can outlive "
                       "the suite\n"),
           "standard error of a run");
}

}  // namespace selfcheck
