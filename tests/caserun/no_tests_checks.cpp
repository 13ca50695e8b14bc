// --no-tests: a run in which no case ran passes by default and fails under --no-tests=fail,
// whatever the cases selected were; a case reported ignored did not run.
#include <string>
#include <string_view>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "demo_run.h"

namespace {

using caserun_checks::joined;
using caserun_checks::run_demo;

struct Row {
  std::vector<std::string> arguments;
  int exit_code;
  std::string_view errors;  // standard error, whole
};

// The message names the option in its two-word form however it was given; the rows below use both
// forms.
constexpr std::string_view kNoCaseRan = "caserun_demo: no case ran (--no-tests fail)\n";

}  // namespace

CASERUN_CASE("no_tests::fail_makes_a_run_of_no_case_an_error") {
  // Three exit codes are told apart: 4 when fail is asked for and nothing ran, 101 when a case ran
  // and failed, 0 otherwise. demo::ignored gives 4 because selecting it does not run it, and 0
  // once --include-ignored does. A failed case still counts as run, so demo::throws_int ends with
  // 101 and without the message.
  const std::vector<Row> rows = {
      {{"--exact", "no::such_case"}, 0, ""},
      {{"--exact", "no::such_case", "--no-tests", "pass"}, 0, ""},
      {{"--exact", "no::such_case", "--no-tests=fail"}, 4, kNoCaseRan},
      {{"--exact", "demo::passes", "--no-tests=fail"}, 0, ""},
      {{"--exact", "demo::ignored", "--no-tests", "fail"}, 4, kNoCaseRan},
      {{"--exact", "demo::ignored", "--include-ignored", "--no-tests=fail"}, 0, ""},
      {{"--exact", "demo::throws_int", "--no-tests=fail"}, 101, ""},
  };
  for (const Row& row : rows) {
    const auto output = run_demo(row.arguments);
    CHECK_EQ(output.status.code(), row.exit_code, "exit status for" + joined(row.arguments));
    CHECK_EQ(output.standard_error, std::string(row.errors),
             "standard error for" + joined(row.arguments));
  }
}

CASERUN_CASE("no_tests::takes_only_pass_or_fail") {
  const auto output = run_demo({"--no-tests=warn"});
  // A wrong value has an exit code of its own, apart from the 4 of a run without cases. Only the
  // start of standard error is compared, so more text may follow.
  CHECK_EQ(output.status.code(), 2, "exit status");
  CHECK_MSG(
      output.standard_error.starts_with("error: --no-tests must be pass or fail, got 'warn'\n"),
      "standard error: " + output.standard_error);
}
