// A program named without a slash is looked up in PATH, as a shell would, and in the system's
// default path when PATH is unset.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "probe.h"

CASERUN_CASE("process::a_name_without_a_slash_is_looked_up_in_path") {
  const std::string here = std::filesystem::path(process_checks::probe_path()).parent_path();
  const struct {
    std::string_view label;
    std::optional<std::string> path;  // the runner's PATH; none: unset
    std::string_view name;
    std::string_view output;
  } rows[] = {
      {"found in the one directory of PATH", here, "process_probe", "found\n\n"},
      {"found in a later directory of PATH", "/nonexistent:" + here, "process_probe", "found\n\n"},
      {"not in the directories of PATH", "/nonexistent", "process_probe",
       "not run: spawn process_probe: No such file or directory\n"},
      {"PATH unset: the system's default path", std::nullopt, "echo", "found\n\n"},
  };
  for (const auto& row : rows) {
    auto command = process_checks::probe("run-by-name");
    command.arg(std::string(row.name));
    if (row.name == "process_probe") command.arg("args");
    command.arg("found").deadline(std::chrono::seconds(60));
    if (row.path) {
      command.env("PATH", *row.path);
    } else {
      command.env_remove("PATH");
    }
    const auto output = caserun::require_ok(command.run(), std::string(row.label));
    CHECK_EQ(output.standard_output, std::string(row.output),
             std::string(row.label) + "; standard error: " + output.standard_error);
  }
}
