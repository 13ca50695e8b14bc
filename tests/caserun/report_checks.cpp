// The exact text of every failure report form, where it says the case failed, and what a failed
// case shows of its output.
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "demo_run.h"

namespace {

using caserun_checks::run_demo;
using caserun_checks::steady;

// Fits only failures that know their place in demo_reports.cpp. An escaped exception has no
// location, so the rows for the throws_ cases spell out their own header. L is what steady leaves
// of the line number.
std::string failed_at(const std::string& name) {
  return "case '" + name + "' failed at tests/caserun/demo_reports.cpp:L:\n";
}

// The whole pretty report of a run of one failing case, hence 19 of the demo's 20 filtered out.
// Pass shown without a final newline, since the one that ends it and the blank line after it are
// added here.
std::string single_failure(const std::string& name, const std::string& shown) {
  return "\nrunning 1 test\ntest " + name + " ... FAILED\n\nfailures:\n\n---- " + name +
         " stdout ----\n" + shown + "\n\nfailures:\n    " + name +
         "\n\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 19 filtered out; "
         "finished in T\n\n";
}

// The source line a report's "failed at FILE:LINE:" names.
std::string reported_source_line(const std::string& report) {
  // Neither a colon nor a newline may be in the path, so the first group stops right before the
  // line number. The report must be passed as printed: after steady there are no digits left to
  // match.
  static const std::regex location_pattern(R"(failed at ([^:\n]+):([0-9]+):)");
  std::smatch location;
  CHECK_MSG(std::regex_search(report, location, location_pattern), "no location in: " + report);
  std::ifstream source(std::filesystem::path(CASERUN_CHECKS_SOURCE_DIR) / location[1].str());
  CHECK_MSG(source.is_open(), "cannot open the reported file " + location[1].str());
  std::string line;
  for (int number = std::stoi(location[2].str()); number > 0; --number) std::getline(source, line);
  return line;
}

}  // namespace

CASERUN_CASE("reports::each_failure_form_reads_exactly") {
  struct Row {
    std::string name;
    std::string shown;  // captured output, header and report
  };
  const std::vector<Row> rows = {
      {"demo::check_fails", "to out\nto err\nnoted for the failure\n" +
                                failed_at("demo::check_fails") + "assertion failed: 1 + 1 == 3"},
      {"demo::check_msg_fails",
       "control \x01 and invalid \xff bytes\n" + failed_at("demo::check_msg_fails") +
           "own message: 2 <markup> & \"quotes\" "
           "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xEF\xBF\xBE\xF0\x90\x80\x80"},
      {"demo::check_eq_texts",
       failed_at("demo::check_eq_texts") +
           "assertion `left == right` failed: texts differ\n"
           "  left: \"tab\\there \\\"quoted\\\" back\\\\slash\\nnew\\rline\\0\\u{1}\\u{7f}\\u{85}"
           "\xc3\xa9\\xff\"\n"
           " right: \"plain\""},
      {"demo::check_eq_numbers", failed_at("demo::check_eq_numbers") +
                                     "assertion `left == right` failed: sums differ\n"
                                     "  left: 4\n right: 5"},
      {"demo::require_some_fails",
       failed_at("demo::require_some_fails") + "expected a value, found none"},
      {"demo::require_some_msg_fails",
       failed_at("demo::require_some_msg_fails") + "no perch for session abc"},
      {"demo::require_ok_fails",
       failed_at("demo::require_ok_fails") + "unexpected error: open spool.db: Permission denied"},
      {"demo::require_ok_msg_fails",
       failed_at("demo::require_ok_msg_fails") + "read the sentinel: No such file or directory"},
      {"demo::throws_runtime_error",
       "case 'demo::throws_runtime_error' failed:\nunexpected exception: boom"},
      {"demo::throws_int", "case 'demo::throws_int' failed:\nunexpected exception"},
      {"demo::should_fail_but_passes", "note: case did not fail as expected"},
  };
  for (const Row& row : rows) {
    const auto output = run_demo({"--exact", row.name});
    CHECK_EQ(output.status.code(), 101, "exit code of " + row.name);
    CHECK_EQ(steady(output.standard_output), single_failure(row.name, row.shown),
             "report of " + row.name);
  }
}

CASERUN_CASE("reports::location_is_the_line_of_the_failed_judgement") {
  struct Row {
    std::string name;
    std::string statement;  // what the reported source line must hold
  };
  // These are pieces of the source lines in demo_reports.cpp, so rewording or rewrapping those
  // statements there means changing them here too. The require_ rows show that a failure names the
  // line of the call in the case, not one inside the helper.
  const std::vector<Row> rows = {
      {"demo::check_fails", "CHECK(1 + 1 == 3);"},
      {"demo::check_msg_fails", "CHECK_MSG(count == 3,"},
      {"demo::check_eq_numbers", "CHECK_EQ(std::int64_t{2} + 2, 5,"},
      {"demo::require_some_fails", "require_some(std::optional<int>())"},
      {"demo::require_ok_msg_fails", "require_ok(result, \"read the sentinel\")"},
  };
  for (const Row& row : rows) {
    const auto output = run_demo({"--exact", row.name});
    const std::string line = reported_source_line(output.standard_output);
    CHECK_MSG(line.find(row.statement) != std::string::npos,
              row.name + " reported the line \"" + line + "\"");
  }
}

CASERUN_CASE("reports::output_is_captured_and_shown_only_for_failed_cases") {
  const auto output =
      run_demo({"--exact", "demo::passes", "demo::check_fails", "--test-threads", "1"});
  CHECK_EQ(output.status.code(), 101, "exit code");
  // The cases appear in name order although demo::passes was named first. Its output is nowhere in
  // the report because it passed, while the failed case's two streams and its note stand together
  // ahead of its report.
  CHECK_EQ(steady(output.standard_output),
           "\nrunning 2 tests\n"
           "test demo::check_fails ... FAILED\n"
           "test demo::passes ... ok\n"
           "\nfailures:\n\n"
           "---- demo::check_fails stdout ----\n"
           "to out\nto err\nnoted for the failure\n" +
               failed_at("demo::check_fails") +
               "assertion failed: 1 + 1 == 3\n\n"
               "failures:\n    demo::check_fails\n"
               "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 18 filtered "
               "out; finished in T\n\n",
           "captured report");
  // Capturing takes in standard error too: "to err" is in the section above and must not leak out
  // here.
  CHECK_EQ(output.standard_error, std::string(), "standard error while capturing");
}

CASERUN_CASE("reports::nocapture_lets_output_through_to_both_streams") {
  // Both spellings the harness takes.
  for (const std::string spelling : {"--nocapture", "--no-capture"}) {
    const auto output =
        run_demo({"--exact", "demo::passes", "demo::check_fails", "--test-threads", "1", spelling});
    CHECK_EQ(output.status.code(), 101,
             "exit code with " + spelling + ": " + output.standard_error);
    // What a case writes now comes out as it runs, before its verdict line, so the failure section
    // is left with the report alone and does not show the output a second time.
    CHECK_EQ(steady(output.standard_output),
             "\nrunning 2 tests\n"
             "to out\n"
             "test demo::check_fails ... FAILED\n"
             "passing case output\n"
             "test demo::passes ... ok\n"
             "\nfailures:\n\n"
             "---- demo::check_fails stdout ----\n" +
                 failed_at("demo::check_fails") +
                 "assertion failed: 1 + 1 == 3\n\n"
                 "failures:\n    demo::check_fails\n"
                 "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 18 filtered "
                 "out; finished in T\n\n",
             "report without capture");
    // The note for the failure goes to standard error when nothing is captured, after what the
    // case itself wrote there.
    CHECK_EQ(output.standard_error,
             std::string("to err\nnoted for the failure\npassing case error output\n"),
             "standard error without capture");
  }
}

CASERUN_CASE("reports::show_output_adds_the_passed_cases_output_before_the_failures") {
  // The three passed cases are all listed, but only demo::passes has a section, as the other two
  // have no output to show. With 4 cases selected, 16 are filtered out.
  const std::string sections =
      "\nsuccesses:\n\n"
      "---- demo::passes stdout ----\n"
      "passing case output\npassing case error output\n\n"
      "successes:\n    demo::passes\n    demo::passes_too\n    demo::should_fail_and_fails\n"
      "\nfailures:\n\n"
      "---- demo::check_fails stdout ----\n"
      "to out\nto err\nnoted for the failure\n" +
      failed_at("demo::check_fails") +
      "assertion failed: 1 + 1 == 3\n\n"
      "failures:\n    demo::check_fails\n"
      "\ntest result: FAILED. 3 passed; 1 failed; 0 ignored; 0 measured; 16 filtered out; "
      "finished in T\n\n";
  struct Row {
    std::string format;
    std::string verdicts;
  };
  // The terse row has no newline at its end because sections begins with one: there it ends the
  // line of marks, while after the pretty verdicts it makes the blank line.
  const std::vector<Row> rows = {
      {"pretty",
       "\nrunning 4 tests\n"
       "test demo::check_fails ... FAILED\n"
       "test demo::passes ... ok\n"
       "test demo::passes_too ... ok\n"
       "test demo::should_fail_and_fails ... ok\n"},
      {"terse", "running 4 tests\nF..."},
  };
  for (const Row& row : rows) {
    const auto output = run_demo({"--show-output", "--format", row.format, "--test-threads", "1",
                                  "--exact", "demo::passes", "demo::passes_too",
                                  "demo::should_fail_and_fails", "demo::check_fails"});
    CHECK_EQ(output.status.code(), 101, "exit code in the " + row.format + " format");
    CHECK_EQ(steady(output.standard_output), row.verdicts + sections,
             "report in the " + row.format + " format");
  }
}

CASERUN_CASE("reports::report_time_ends_each_result_line_with_the_case_time") {
  const auto output = run_demo({"--report-time", "--exact", "demo::ignored", "demo::check_fails",
                                "demo::passes", "--test-threads", "1"});
  CHECK_EQ(output.status.code(), 101, "exit code");
  // An ignored case did not run: it has no time.
  static const std::regex timed(
      R"(\nrunning 3 tests\n)"
      R"(test demo::ignored \.\.\. ignored\n)"
      R"(test demo::check_fails \.\.\. FAILED <[0-9]+\.[0-9]{3}s>\n)"
      R"(test demo::passes \.\.\. ok <[0-9]+\.[0-9]{3}s>\n)"
      R"(\nfailures:\n[\s\S]*)"
      R"(\ntest result: FAILED\. 1 passed; 1 failed; 1 ignored; 0 measured; 17 filtered out; )"
      R"(finished in [0-9]+\.[0-9]{2}s\n\n)");
  // Matched against the output as printed, since steady would hide the form of the times: three
  // decimals for a case, two for the run. regex_match needs the pattern to cover the whole report,
  // and [\s\S]* spans the failure section because a dot does not match a newline.
  CHECK_MSG(std::regex_match(output.standard_output, timed), "report:\n" + output.standard_output);
}
