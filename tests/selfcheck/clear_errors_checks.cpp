// What the suite says when its surroundings are odd: an empty TMPDIR is taken as unset, and a
// sandbox that cannot be removed is named on standard error.
#include <filesystem>
#include <string>
#include <string_view>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "caserun/temp_dir.h"
#include "process/command.h"
#include "selfcheck/suite_run.h"
#include "version_changelog/invocation.h"

namespace selfcheck {
namespace {

namespace fs = std::filesystem;
namespace vc = version_changelog;

// One case of the suite against the real murl, its temporary-files directory `temporary`.
process::Command suite_command(const std::string& temporary) {
  process::Command command(sibling("version_changelog").native());
  command.arg("--exact")
      .arg("sentinel_equal_no_emit")
      .env("BIN_EXE_murl", sibling("murl").native())
      .env("TMPDIR", temporary)
      .env_remove("TMP")
      .env_remove("TEMP")
      .env_remove("TEMPDIR")
      .env_remove(vc::runner_variable());
  return command;
}

}  // namespace

CASERUN_CASE("clear_errors::an_empty_tmpdir_is_taken_as_unset") {
  const auto output = caserun::require_ok(suite_command("").run(), "run version_changelog");
  CHECK_MSG(output.status.success(), "with TMPDIR empty, " + process::debug_form(output.status) +
                                         ":\n" + output.standard_output + output.standard_error);
}

// strace refuses every rmdir(2) the suite makes (EBUSY, as for a mount point below the sandbox),
// which root cannot override either: every sandbox left behind must be named, and one must be.
CASERUN_CASE("clear_errors::a_sandbox_that_cannot_be_removed_is_named") {
  const caserun::TempDir temporary = caserun::require_ok(caserun::TempDir::create("clear-errors-"));
  const process::Command suite = suite_command(temporary.path().native());
  process::Command refused("strace");
  refused.arg("-f").arg("-qq").arg("-o").arg("/dev/null").arg("-e").arg("trace=rmdir").arg("-e");
  refused.arg("inject=rmdir:error=EBUSY").arg(suite.program());
  for (const std::string& argument : suite.arguments()) refused.arg(argument);
  refused.env("BIN_EXE_murl", sibling("murl").native()).env("TMPDIR", temporary.path().native());
  const auto output = caserun::require_ok(refused.run(), "run version_changelog under strace");
  int sandboxes_left = 0;
  for (const auto& entry : fs::directory_iterator(temporary.path())) {
    ++sandboxes_left;
    const std::string named = "cannot remove the temporary directory " + entry.path().string() +
                              ": Device or resource busy";
    CHECK_MSG(
        output.standard_error.contains(named),
        "standard error does not name " + entry.path().string() + ":\n" + output.standard_error);
  }
  CHECK_MSG(sandboxes_left > 0, "no sandbox was left behind:\n" + output.standard_error);
}

}  // namespace selfcheck
