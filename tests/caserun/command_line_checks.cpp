// Exit statuses, and what a bad command line or --help prints.
#include <string>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "demo_run.h"

namespace {

using caserun_checks::joined;
using caserun_checks::lines_of;
using caserun_checks::run_demo;

}  // namespace

CASERUN_CASE("command_line::exit_status_tells_how_the_run_went") {
  struct Row {
    std::vector<std::string> arguments;
    int exit_code;
  };
  // A run with nothing to fail exits 0, even if its only case is ignored or its filter matches no
  // case. A should-fail case turns the result round: failing gives 0, passing gives 101. One
  // failure among several cases is enough for 101.
  const std::vector<Row> rows = {
      {{"--exact", "demo::passes"}, 0},
      {{"--exact", "demo::should_fail_and_fails"}, 0},
      {{"--exact", "demo::ignored"}, 0},
      {{"--exact", "no::such_case"}, 0},
      {{"--test-threads=3", "--format=terse", "--exact", "demo::passes"}, 0},
      // What tools that ask the Rust harness for json or junit pass first.
      {{"-Z", "unstable-options", "--format", "json", "--exact", "demo::passes"}, 0},
      {{"-Zunstable-options", "--format=junit", "--exact", "demo::passes"}, 0},
      {{"--format=json", "-Z", "unstable-options", "--exact", "demo::check_fails"}, 101},
      {{"--exact", "demo::check_fails"}, 101},
      {{"--exact", "demo::passes", "demo::should_fail_but_passes"}, 101},
      {{"-q", "demo::"}, 101},
  };
  for (const Row& row : rows) {
    // A status of 101 is not an error to run_demo, which stops the case only when the process
    // cannot be run, so the status reaches the check.
    const auto output = run_demo(row.arguments);
    CHECK_EQ(output.status.code(), row.exit_code, "exit code for" + joined(row.arguments));
  }
}

CASERUN_CASE("command_line::bad_command_line_exits_2_with_error_and_usage") {
  struct Row {
    std::vector<std::string> arguments;
    // The whole first line of standard error, compared for equality, so a change in the runner's
    // wording has to be made here too.
    std::string error;
  };
  // 0 and 4294967296 lie just outside the accepted range on either side. "-1" after --test-threads
  // is taken as its value and not as an option, which is why the error names the number. Valued
  // options are tried with the value missing or wrong, and flags such as --exact with a value they
  // do not take.
  const std::vector<Row> rows = {
      {{"--bogus"}, "error: unknown option '--bogus'"},
      {{"-x", "demo::passes"}, "error: unknown option '-x'"},
      {{"--test-threads", "0"},
       "error: --test-threads needs a whole number from 1 to 4294967295, got '0'"},
      {{"--test-threads=two"},
       "error: --test-threads needs a whole number from 1 to 4294967295, got 'two'"},
      {{"--test-threads", "-1"},
       "error: --test-threads needs a whole number from 1 to 4294967295, got '-1'"},
      {{"--test-threads", "4294967296"},
       "error: --test-threads needs a whole number from 1 to 4294967295, got '4294967296'"},
      {{"demo::passes", "--test-threads"}, "error: option '--test-threads' needs a value"},
      {{"--skip"}, "error: option '--skip' needs a value"},
      {{"--format", "xml"}, "error: --format must be pretty, terse, json or junit, got 'xml'"},
      {{"--exact=yes"}, "error: option '--exact' takes no value"},
      {{"--color", "purple"}, "error: --color must be auto, always or never, got 'purple'"},
      {{"--shuffle-seed=-1"}, "error: --shuffle-seed needs a whole number, got '-1'"},
      {{"--shuffle", "--shuffle-seed"}, "error: option '--shuffle-seed' needs a value"},
      {{"--show-output=yes"}, "error: option '--show-output' takes no value"},
      {{"-Z"}, "error: option '-Z' needs a value"},
      {{"-Z", "bogus"}, "error: -Z only takes unstable-options, got 'bogus'"},
      {{"--ignored", "--include-ignored"},
       "error: --ignored and --include-ignored cannot be used together"},
  };
  for (const Row& row : rows) {
    const auto output = run_demo(row.arguments);
    const std::string context = " for" + joined(row.arguments);
    CHECK_EQ(output.status.code(), 2, "exit code" + context);
    // Standard output stays empty, so a program reading the report from there never finds an error
    // message in it.
    CHECK_EQ(output.standard_output, std::string(), "standard output" + context);
    const auto lines = lines_of(output.standard_error);
    // Makes sure of two lines before lines[0] and lines[1] are read. Further lines may follow the
    // usage line.
    CHECK_MSG(lines.size() >= 2, "standard error" + context + ": " + output.standard_error);
    CHECK_EQ(lines[0], row.error, "error line" + context);
    CHECK_EQ(lines[1], std::string("usage: caserun_demo [OPTIONS] [FILTER...]"),
             "usage line" + context);
  }
}

CASERUN_CASE("command_line::help_prints_usage_on_standard_output") {
  for (const std::string& option : std::vector<std::string>{"--help", "-h"}) {
    // A case name goes along with the option to show that help wins: the output has to open with
    // the usage line, where a run would open with its report.
    const auto output = run_demo({option, "demo::passes"});
    CHECK_EQ(output.status.code(), 0, "exit code for " + option);
    CHECK_MSG(output.standard_output.starts_with("usage: caserun_demo [OPTIONS] [FILTER...]\n"),
              "help for " + option + ": " + output.standard_output);
    CHECK_MSG(output.standard_output.find("--test-threads N") != std::string::npos,
              "help for " + option + " lists the options: " + output.standard_output);
    // Help that was asked for leaves standard error empty, whereas a bad command line prints its
    // usage line there.
    CHECK_EQ(output.standard_error, std::string(), "standard error for " + option);
  }
}
