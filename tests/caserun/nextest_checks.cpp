// An executable driven the way nextest drives a custom test harness: it lists the cases with
// "--list --format terse" and the ignored ones with "--list --format terse --ignored", takes
// every line for a case (a line that does not end in ": test" or ": benchmark" is an error), then
// runs each case in a process of its own, "NAME --exact --nocapture" (with "--ignored" for an
// ignored one), and judges it by the exit status alone.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "demo_run.h"

namespace {

using caserun_checks::lines_of;
using caserun_checks::run_command;
using caserun_checks::sibling_command;

std::optional<std::string> listed_name(std::string_view line) {
  for (const std::string_view kind : {": test", ": benchmark"}) {
    if (line.ends_with(kind) && line.size() > kind.size()) {
      return std::string(line.substr(0, line.size() - kind.size()));
    }
  }
  return std::nullopt;
}

std::vector<std::string> listed_names(const std::vector<std::string>& arguments) {
  const auto output = run_command(sibling_command("caserun_demo_solo", arguments));
  CHECK_MSG(output.status.success(), "listing failed: " + output.standard_error);
  std::vector<std::string> names;
  for (const std::string& line : lines_of(output.standard_output)) {
    names.push_back(caserun::require_some(
        listed_name(line), "not a line of a terse listing: " + caserun::debug_form(line)));
  }
  return names;
}

}  // namespace

CASERUN_CASE("nextest::lists_tersely_and_runs_each_case_alone") {
  const std::map<std::string, int> exit_codes = {
      {"demo::ignored", 0},
      {"demo::passes", 0},
      {"demo::passes_too", 0},
      {"demo::should_fail_and_fails", 0},
      {"demo::should_fail_but_passes", 101},
      {"demo::throws_int", 101},
      {"demo::throws_runtime_error", 101},
      {"slow::holds_the_shared_lock", 0},
      {"slow::outlasts_the_long_running_notice", 0},
      {"slow::waits_for_the_shared_lock", 0},
  };
  const std::vector<std::string> cases = listed_names({"--list", "--format", "terse"});
  const std::vector<std::string> ignored =
      listed_names({"--list", "--format", "terse", "--ignored"});
  CHECK_EQ(cases.size(), exit_codes.size(), "listed cases");
  CHECK_MSG(ignored == std::vector<std::string>{"demo::ignored"},
            "ignored cases listed: " + std::to_string(ignored.size()));

  for (const std::string& name : cases) {
    CHECK_MSG(exit_codes.contains(name), "unexpected case " + name);
    std::vector<std::string> arguments = {name, "--exact", "--nocapture"};
    if (std::ranges::find(ignored, name) != ignored.end()) arguments.emplace_back("--ignored");
    const auto output = run_command(sibling_command("caserun_demo_solo", arguments));
    CHECK_EQ(output.status.code(), exit_codes.at(name), "exit code of " + name);
    CHECK_MSG(output.standard_output.starts_with("\nrunning 1 test\n"),
              name + " did not run alone:\n" + output.standard_output);
  }
}
