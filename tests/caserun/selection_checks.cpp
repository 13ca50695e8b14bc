// Which cases a run takes: filters, --exact, --skip, --ignored, --include-ignored and --list.
#include <string>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "demo_run.h"

namespace {

using caserun_checks::joined;
using caserun_checks::run_demo;
using caserun_checks::steady;

// An empty list gives an empty string, which is what a terse listing that selects nothing must
// print.
std::string name_lines(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + ": test\n";
  return text;
}

// The singular is used for exactly one case. An empty selection therefore reads as a blank line
// followed by "0 tests, 0 benchmarks".
std::string listing(const std::vector<std::string>& names) {
  const std::string count = std::to_string(names.size());
  return name_lines(names) + "\n" + count + (names.size() == 1 ? " test" : " tests") +
         ", 0 benchmarks\n";
}

// Takes both arguments by value, so a const row's list can be passed and stays unchanged. Callers
// use it to put --list ahead of everything else, which matters for the row that starts with "--":
// an option placed after that would be read as a filter.
std::vector<std::string> with_first(std::string first, std::vector<std::string> rest) {
  rest.insert(rest.begin(), std::move(first));
  return rest;
}

}  // namespace

CASERUN_CASE("selection::list_shows_every_case_in_byte_order_of_names") {
  const auto output = run_demo({"--list"});
  CHECK(output.status.success());
  // This list is the full set of 20 cases, 15 under demo:: and 5 under threads::, on which the
  // filtered-out counts and the shuffle checks' 15 depend. A new demo case has to be added here at
  // its sorted place.
  CHECK_EQ(output.standard_output,
           listing({"demo::check_eq_numbers",
                    "demo::check_eq_texts",
                    "demo::check_fails",
                    "demo::check_msg_fails",
                    "demo::ignored",
                    "demo::passes",
                    "demo::passes_too",
                    "demo::require_ok_fails",
                    "demo::require_ok_msg_fails",
                    "demo::require_some_fails",
                    "demo::require_some_msg_fails",
                    "demo::should_fail_and_fails",
                    "demo::should_fail_but_passes",
                    "demo::throws_int",
                    "demo::throws_runtime_error",
                    "threads::meet_a",
                    "threads::meet_b",
                    "threads::serial_a",
                    "threads::serial_b",
                    "threads::serial_c"}),
           "the full listing");
}

CASERUN_CASE("selection::filters_and_skips_choose_the_cases") {
  struct Row {
    std::vector<std::string> arguments;
    std::vector<std::string> selected;
  };
  // Several filters widen the selection, while a skip removes a case even if a filter matches it.
  // --exact applies to skips as well as filters: skipping "demo::passes" leaves demo::passes_too
  // selected, where a substring skip would drop both. In the "demo::" row, the skips take 4
  // require, 4 check and 2 throws cases from 15, which leaves 5. After "--", "--exact" is itself a
  // filter, and no name contains it.
  const std::vector<Row> rows = {
      {{"passes"}, {"demo::passes", "demo::passes_too", "demo::should_fail_but_passes"}},
      {{"throws", "meet_a"}, {"demo::throws_int", "demo::throws_runtime_error", "threads::meet_a"}},
      {{"passes", "--exact"}, {}},
      {{"--exact", "demo::passes", "threads::meet_b"}, {"demo::passes", "threads::meet_b"}},
      {{"passes", "--skip", "too"}, {"demo::passes", "demo::should_fail_but_passes"}},
      {{"demo::", "--skip", "require", "--skip=check", "--skip", "throws"},
       {"demo::ignored", "demo::passes", "demo::passes_too", "demo::should_fail_and_fails",
        "demo::should_fail_but_passes"}},
      {{"demo::passes", "--skip", "demo::passes", "--exact", "demo::passes_too"},
       {"demo::passes_too"}},
      {{"--ignored"},
       {"demo::ignored", "threads::meet_a", "threads::meet_b", "threads::serial_a",
        "threads::serial_b", "threads::serial_c"}},
      {{"--ignored", "demo"}, {"demo::ignored"}},
      {{"--include-ignored", "ignored"}, {"demo::ignored"}},
      {{"--", "--exact"}, {}},
  };
  for (const Row& row : rows) {
    const auto output = run_demo(with_first("--list", row.arguments));
    CHECK_EQ(output.standard_output, listing(row.selected), "listing for" + joined(row.arguments));
  }
}

// Tools that enumerate cases (nextest among them) read a terse listing line by line and refuse
// any line that is not "NAME: test" or "NAME: benchmark", an empty one included.
CASERUN_CASE("selection::terse_listing_holds_only_name_lines") {
  struct Row {
    std::vector<std::string> arguments;
    std::vector<std::string> selected;
  };
  // --quiet alone must give the same listing as --format terse. The row with no match expects
  // empty output and still a successful exit.
  const std::vector<Row> rows = {
      {{"--format", "terse", "demo::passes"}, {"demo::passes", "demo::passes_too"}},
      {{"--format=terse", "--ignored", "demo::"}, {"demo::ignored"}},
      {{"--format", "terse", "--ignored", "no::such_case"}, {}},
      {{"--quiet", "--exact", "threads::meet_a"}, {"threads::meet_a"}},
  };
  for (const Row& row : rows) {
    const auto output = run_demo(with_first("--list", row.arguments));
    CHECK(output.status.success());
    // Compares with name_lines() and not listing(), so a blank line or a closing count would fail
    // the check.
    CHECK_EQ(output.standard_output, name_lines(row.selected),
             "listing for" + joined(row.arguments));
  }
}

CASERUN_CASE("selection::ignored_cases_are_reported_run_alone_or_run_with_the_rest") {
  struct Row {
    std::vector<std::string> arguments;
    std::string report;
  };
  // Under --nocapture the demo's "... case ran" lines show which cases really ran.
  const std::vector<Row> rows = {
      {{},
       "\nrunning 2 tests\n"
       "test demo::ignored ... ignored\n"
       "passing case output\n"
       "test demo::passes ... ok\n"
       "\ntest result: ok. 1 passed; 0 failed; 1 ignored; 0 measured; 18 filtered out; "
       "finished in T\n\n"},
      {{"--include-ignored"},
       "\nrunning 2 tests\n"
       "ignored case ran\n"
       "test demo::ignored ... ok\n"
       "passing case output\n"
       "test demo::passes ... ok\n"
       "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 18 filtered out; "
       "finished in T\n\n"},
      {{"--ignored"},
       "\nrunning 1 test\n"
       "ignored case ran\n"
       "test demo::ignored ... ok\n"
       "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 19 filtered out; "
       "finished in T\n\n"},
  };
  for (const Row& row : rows) {
    // Rebuilt for each row, so one row's flags do not carry over to the next. One thread keeps the
    // printed lines next to the verdict of the case that wrote them.
    std::vector<std::string> arguments = {
        "--exact", "demo::ignored", "demo::passes", "--test-threads", "1", "--nocapture"};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    const auto output = run_demo(arguments);
    // A skipped ignored case does not make the run fail.
    CHECK(output.status.success());
    CHECK_EQ(steady(output.standard_output), row.report, "report for" + joined(arguments));
  }
}
