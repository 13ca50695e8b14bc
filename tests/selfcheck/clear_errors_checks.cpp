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

// Under a low limit on open descriptors the suite can still run a case, but no longer open the
// directories below a sandbox to remove it. How low depends on what the build's runtime holds
// (the sanitizers hold more), so the limits from 5 to 12 are all tried: every sandbox left behind
// must be named, and at least one limit must leave one.
CASERUN_CASE("clear_errors::a_sandbox_that_cannot_be_removed_is_named") {
  const caserun::TempDir temporary = caserun::require_ok(caserun::TempDir::create("clear-errors-"));
  const process::Command suite = suite_command(temporary.path().native());
  int sandboxes_left = 0;
  for (int limit = 5; limit <= 12; ++limit) {
    process::Command limited("prlimit");
    limited.arg("--nofile=" + std::to_string(limit)).arg("--").arg(suite.program());
    for (const std::string& argument : suite.arguments()) limited.arg(argument);
    limited.env("BIN_EXE_murl", sibling("murl").native()).env("TMPDIR", temporary.path().native());
    const auto output = caserun::require_ok(limited.run(), "run version_changelog");
    for (const auto& entry : fs::directory_iterator(temporary.path())) {
      ++sandboxes_left;
      const std::string named =
          "cannot remove the temporary directory " + entry.path().string() + ": ";
      CHECK_MSG(output.standard_error.contains(named),
                "with " + std::to_string(limit) + " descriptors, standard error does not name " +
                    entry.path().string() + ":\n" + output.standard_error);
      fs::remove_all(entry.path());
    }
  }
  CHECK_MSG(sandboxes_left > 0, "no limit from 5 to 12 descriptors left a sandbox behind");
}

}  // namespace selfcheck
