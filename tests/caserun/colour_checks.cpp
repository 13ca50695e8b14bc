// --color: which verdict words and marks are coloured, in which colours, and where colour never
// goes.
#include <string>
#include <string_view>
#include <vector>

#include "caserun/check.h"
#include "caserun/colour.h"
#include "caserun/registry.h"
#include "demo_run.h"

namespace {

using caserun_checks::joined;
using caserun_checks::run_command;
using caserun_checks::sibling_command;
using caserun_checks::steady;

// Checks the colour decision in two ways: wants_colour is called directly with a table of inputs,
// and caserun_demo is run as a child process whose standard output is searched for escape
// sequences. The child runs share these three cases, one for each verdict, on one test thread so
// that the marks come in a fixed order. Where whole closing lines are compared, the report first
// goes through steady, which replaces the run time with T.
const std::vector<std::string> kThreeVerdicts = {
    "--exact", "demo::ignored", "demo::check_fails", "demo::passes", "--test-threads", "1"};

std::vector<std::string> with_verdicts(std::vector<std::string> arguments) {
  arguments.insert(arguments.end(), kThreeVerdicts.begin(), kThreeVerdicts.end());
  return arguments;
}

}  // namespace

CASERUN_CASE("colour::choice_terminal_and_no_color_decide") {
  using caserun::ColorChoice;
  struct Row {
    ColorChoice choice;
    bool terminal;
    const char* no_color;
    const char* term;
    bool colour;
  };
  // Automatic needs all three: a terminal, NO_COLOR unset or empty, and a TERM that is neither
  // missing, empty nor dumb. The value of NO_COLOR does not matter once it has one, so "0" turns
  // colour off just as "1" does.
  const std::vector<Row> rows = {
      {ColorChoice::automatic, true, nullptr, "xterm", true},
      {ColorChoice::automatic, true, "", "xterm", true},
      {ColorChoice::automatic, true, "1", "xterm", false},
      {ColorChoice::automatic, true, "0", "xterm", false},
      {ColorChoice::automatic, false, nullptr, "xterm", false},
      // A terminal without colours, as the harness reads TERM.
      {ColorChoice::automatic, true, nullptr, "dumb", false},
      {ColorChoice::automatic, true, nullptr, "", false},
      {ColorChoice::automatic, true, nullptr, nullptr, false},
      {ColorChoice::always, false, nullptr, "dumb", true},
      {ColorChoice::always, true, "1", "xterm", true},
      {ColorChoice::never, true, nullptr, "xterm", false},
  };
  for (const Row& row : rows) {
    // A null pointer must not be appended to a string, so it is named "unset"; an empty value
    // prints as nothing, which keeps the two apart in a failure.
    const std::string context = "choice " + std::to_string(static_cast<int>(row.choice)) +
                                ", terminal " + caserun::debug_form(row.terminal) + ", NO_COLOR " +
                                (row.no_color ? row.no_color : "unset") + ", TERM " +
                                (row.term ? row.term : "unset");
    CHECK_EQ(caserun::wants_colour(row.choice, row.terminal, row.no_color, row.term), row.colour,
             context);
  }
}

CASERUN_CASE("colour::always_colours_the_pretty_verdict_and_result_words") {
  // NO_COLOR gives way to an explicit choice on the command line.
  const auto output = run_command(
      sibling_command("caserun_demo", with_verdicts({"--color", "always"})).env("NO_COLOR", "1"));
  const std::string report = steady(output.standard_output);
  // Each expected line runs to its line end, so a reset that came after the newline, or colour
  // spilling onto the name, would fail.
  for (const std::string_view line : {"test demo::ignored ... \x1b[33mignored\x1b[0m\n",
                                      "test demo::check_fails ... \x1b[31mFAILED\x1b[0m\n",
                                      "test demo::passes ... \x1b[32mok\x1b[0m\n"}) {
    CHECK_MSG(report.find(line) != std::string::npos,
              "no line " + caserun::debug_form(line) + " in:\n" + report);
  }
  // The counts cover every case in caserun_demo: 3 selected and 17 filtered out make 20. Adding a
  // case to that executable changes this line and the terse one below.
  CHECK_MSG(report.ends_with("\ntest result: \x1b[31mFAILED\x1b[0m. 1 passed; 1 failed; 1 ignored; "
                             "0 measured; 17 filtered out; finished in T\n\n"),
            "closing line:\n" + report);
}

CASERUN_CASE("colour::always_colours_the_terse_marks_and_result_word") {
  for (const std::vector<std::string>& row :
       std::vector<std::vector<std::string>>{{"--format", "terse"}, {"--quiet"}}) {
    std::vector<std::string> arguments = with_verdicts(row);
    arguments.insert(arguments.end(), {"--color", "always"});
    const std::string report =
        steady(run_command(sibling_command("caserun_demo", arguments)).standard_output);
    // The ignored case is reported first, the others as they finish, one at a time.
    CHECK_MSG(report.starts_with("running 3 tests\n\x1b[33mi\x1b[0m\x1b[31mF\x1b[0m"
                                 "\x1b[32m.\x1b[0m\n"),
              "marks with" + joined(arguments) + ":\n" + report);
    CHECK_MSG(report.ends_with("\ntest result: \x1b[31mFAILED\x1b[0m. 1 passed; 1 failed; "
                               "1 ignored; 0 measured; 17 filtered out; finished in T\n\n"),
              "closing line with" + joined(arguments) + ":\n" + report);
  }
}

CASERUN_CASE("colour::no_colour_bytes_where_none_are_asked_for_or_read_by_programs") {
  const std::vector<std::vector<std::string>> rows = {
      {},
      {"--color", "auto"},
      {"--color=never"},
      {"--color", "always", "--format", "json"},
      {"--color", "always", "--format", "junit"},
      {"--color", "always", "--list"},
  };
  // Even an explicit "always" must leave JSON, JUnit and listings plain.
  for (const auto& row : rows) {
    const auto output = run_command(sibling_command("caserun_demo", with_verdicts(row)));
    // An empty report holds no escape byte either, so without this the next check would pass on a
    // run that printed nothing.
    CHECK_MSG(!output.standard_output.empty(), "no report for" + joined(row));
    CHECK_MSG(output.standard_output.find('\x1b') == std::string::npos,
              "colour with" + joined(row) + ":\n" + output.standard_output);
  }
}
