// A BIN_EXE_murl without a slash names a file in the suite's working directory: that file, the one
// the lookup checked, is the one started, never a murl found through PATH.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "caserun/temp_dir.h"
#include "process/command.h"
#include "selfcheck/suite_run.h"
#include "version_changelog/invocation.h"
#include "version_changelog/tool_timeout.h"

namespace selfcheck {
namespace {

namespace fs = std::filesystem;
namespace vc = version_changelog;

// Far above one case's run of murl.
constexpr auto kSuiteLimit = std::chrono::seconds(60);

}  // namespace

CASERUN_CASE("tool_path::a_name_without_a_slash_is_the_file_in_the_working_directory") {
  const caserun::TempDir directory = caserun::require_ok(caserun::TempDir::create("tool_path-"));
  const fs::path work = directory.path() / "work";
  const fs::path on_path = directory.path() / "on_path";
  fs::create_directories(work);
  fs::create_directories(on_path);
  fs::create_symlink(sibling("murl"), work / "murl");
  // Another murl, first on PATH, that fails every case it runs for.
  fs::create_symlink("/bin/false", on_path / "murl");
  const char* path = std::getenv("PATH");

  process::Command suite("env");
  suite.arg("-C")
      .arg(work.native())
      .arg(sibling("version_changelog").native())
      .arg("--exact")
      .arg("sentinel_equal_no_emit")
      .env("BIN_EXE_murl", "murl")
      .env("PATH", on_path.native() + (path == nullptr ? "" : ":" + std::string(path)))
      .env(vc::kToolTimeoutVariable, "30")
      .env_remove(vc::runner_variable())
      .deadline(kSuiteLimit);
  const process::RunOutput output = caserun::require_ok(suite.run(), "run version_changelog");
  const std::string shown =
      "\nthe suite's output:\n" + output.standard_output + output.standard_error;
  CHECK_MSG(!output.overrun, "the suite has not ended within 60 s" + shown);
  CHECK_EQ(output.status.code(), 0, "exit status of version_changelog" + shown);
  CHECK_MSG(output.standard_output.contains("\ntest sentinel_equal_no_emit ... ok\n"),
            "the case did not pass" + shown);
}

}  // namespace selfcheck
