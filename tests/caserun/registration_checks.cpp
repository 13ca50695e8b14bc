// The CTest registrations that caserun_discover_cases writes: each passes only when its one case
// ran and passed. They are made here as the build makes them, for caserun_demo_misselecting, and
// run by CTest while the demo's selection takes no case or takes each case twice.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "caserun/temp_dir.h"
#include "demo_run.h"

namespace {

namespace fs = std::filesystem;
using caserun_checks::run_command;
using caserun_checks::sibling_command;

// The demo's cases registered with CTest in `directory`, by the discovery script itself.
void register_demo(const fs::path& directory) {
  const process::Command demo = sibling_command("caserun_demo_misselecting", {});
  process::Command discover(CASERUN_CHECKS_CMAKE);
  discover.arg("-D")
      .arg("EXECUTABLE=" + demo.program())
      .arg("-D")
      .arg("OUTPUT=" + (directory / "cases.cmake").string())
      .arg("-D")
      .arg("WORKING_DIRECTORY=" + directory.string())
      .arg("-P")
      .arg((fs::path(CASERUN_CHECKS_SOURCE_DIR) / "cmake/caserun_discover.cmake").string())
      .env_remove("CASERUN_DEMO_MISSELECT");
  const auto discovered = run_command(discover);
  CHECK_MSG(discovered.status.success(),
            "discovery failed:\n" + discovered.standard_output + discovered.standard_error);
  std::ofstream(directory / "CTestTestfile.cmake") << "include(cases.cmake)\n";
}

struct Row {
  std::optional<std::string_view> fault;  // CASERUN_DEMO_MISSELECT; none: unset
  std::string_view summary;               // CTest's closing count
};

}  // namespace

CASERUN_CASE("registration::passes_only_when_its_one_case_ran_and_passed") {
  const caserun::TempDir directory =
      caserun::require_ok(caserun::TempDir::create("caserun-registration-"));
  register_demo(directory.path());
  const Row rows[] = {
      {std::nullopt, "100% tests passed, 0 tests failed out of 3"},
      {"none", "0% tests passed, 3 tests failed out of 3"},
      {"twice", "0% tests passed, 3 tests failed out of 3"},
  };
  for (const Row& row : rows) {
    process::Command ctest(CASERUN_CHECKS_CTEST);
    ctest.arg("--test-dir").arg(directory.path().string()).arg("--output-on-failure");
    if (row.fault) {
      ctest.env("CASERUN_DEMO_MISSELECT", std::string(*row.fault));
    } else {
      ctest.env_remove("CASERUN_DEMO_MISSELECT");
    }
    const auto output = run_command(ctest);
    const std::string label =
        "selection fault " + std::string(row.fault.value_or("unset")) + ", CTest said:\n";
    CHECK_MSG(output.standard_output.contains(row.summary),
              label + output.standard_output + output.standard_error);
    CHECK_EQ(output.status.success(), !row.fault.has_value(), label + output.standard_output);
  }
}
