// The reports as CI's tools read them: the junit document held to the xunit schema's rules and
// read by junitparser, the json events read strictly, each case with its time.
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "demo_run.h"
#include "process/command.h"

namespace {

using caserun_checks::joined;
using caserun_checks::lines_of;
using caserun_checks::run_command;
using caserun_checks::run_demo;

// The demo's cases and their verdicts, as the readers give them.
struct ReadCase {
  std::string verdict;
  std::string seconds;
};

// What read_reports.py, run by Debian's python (where python3-junitparser lies), read of the
// report.
std::map<std::string, ReadCase> read_back(const std::string& kind, const std::string& report) {
  const auto output =
      run_command(process::Command("/usr/bin/python3")
                      .arg(CASERUN_CHECKS_SOURCE_DIR "/tests/caserun/read_reports.py")
                      .arg(kind)
                      .payload(report));
  CHECK_MSG(output.status.success(),
            "the " + kind + " reader refused the report: " + output.standard_error + "\n" + report);
  std::map<std::string, ReadCase> cases;
  static const std::regex line_pattern(R"((\S+) (\S+) (\S+))");
  for (const std::string& line : lines_of(output.standard_output)) {
    std::smatch parts;
    CHECK_MSG(std::regex_match(line, parts, line_pattern), "reader's line: " + line);
    cases[parts[1]] = {.verdict = parts[2], .seconds = parts[3]};
  }
  return cases;
}

}  // namespace

CASERUN_CASE("readers::the_junit_report_holds_to_the_xunit_schema_and_reads_back") {
  const auto output = run_demo({"--format", "junit", "demo::"});
  const auto cases = read_back("junit", output.standard_output);
  CHECK_EQ(cases.size(), std::size_t{15}, "cases read back");
  CHECK_EQ(cases.at("demo::passes").verdict, std::string("ok"), "demo::passes");
  CHECK_EQ(cases.at("demo::check_fails").verdict, std::string("failed"), "demo::check_fails");
  CHECK_EQ(cases.at("demo::ignored").verdict, std::string("ignored"), "demo::ignored");
}

CASERUN_CASE("readers::json_events_give_each_case_that_ran_its_time_under_report_time") {
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--format", "json", "--report-time", "-Z", "unstable-options", "demo::"},
           {"--report-time", "-q", "--format=json", "demo::"}}) {
    const auto output = run_demo(arguments);
    const auto cases = read_back("json", output.standard_output);
    CHECK_EQ(cases.size(), std::size_t{15}, "cases read back with" + joined(arguments));
    for (const auto& [name, read] : cases) {
      // An ignored case did not run: it has no time.
      const bool timed = read.seconds != "-";
      CHECK_EQ(timed, read.verdict != "ignored", name + " with" + joined(arguments));
    }
    for (const std::string& line : lines_of(output.standard_output)) {
      CHECK_MSG(line.starts_with(R"({ "type": ")") && line.contains(R"(, "event": ")") &&
                    line.ends_with(" }"),
                "not spaced as the harness spaces its events: " + line);
    }
  }
}
