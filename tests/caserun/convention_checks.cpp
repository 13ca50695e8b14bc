// The runner's conventions where a reader or a tool expects them: a format named is kept whatever
// -q says, a listing is in a format that has one, --show-output and --shuffle reach every format,
// the terse format's marks keep to their line, the pretty format shows no terminal control from a
// case on a terminal, and the default thread count is that of the CPUs the process may run on.
#include <sched.h>

#include <string>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "caserun/runner.h"
#include "demo_run.h"
#include "process/command.h"
#include "xml_check.h"

namespace {

using caserun_checks::joined;
using caserun_checks::lines_of;
using caserun_checks::run_command;
using caserun_checks::run_demo;
using caserun_checks::sibling_command;

}  // namespace

CASERUN_CASE("conventions::a_named_format_is_kept_whatever_quiet_says") {
  struct Row {
    std::vector<std::string> arguments;
    std::string starts;  // how the report starts
  };
  const std::string json_start = R"({ "type": "suite", "event": "started")";
  const std::vector<Row> rows = {
      {{"--format", "json", "-q"}, json_start},
      {{"-q", "--format", "json"}, json_start},
      {{"--format=junit", "--quiet"}, "<?xml"},
      {{"--quiet", "--format", "pretty"}, "\nrunning 1 test\ntest demo::passes ... ok\n"},
      {{"--format", "pretty", "-q"}, "\nrunning 1 test\ntest demo::passes ... ok\n"},
      {{"-q"}, "running 1 test\n."},
  };
  for (const Row& row : rows) {
    std::vector<std::string> arguments = row.arguments;
    arguments.insert(arguments.end(), {"--exact", "demo::passes"});
    const auto output = run_demo(arguments);
    CHECK_MSG(output.standard_output.starts_with(row.starts),
              "report with" + joined(arguments) + ":\n" + output.standard_output);
  }
}

CASERUN_CASE("conventions::a_listing_in_junit_is_refused") {
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--list", "--format", "junit"}, {"--format=junit", "--list"}}) {
    const auto output = run_demo(arguments);
    const std::string context = " for" + joined(arguments);
    CHECK_EQ(output.status.code(), 2, "exit status" + context + ":\n" + output.standard_output);
    CHECK_EQ(output.standard_output, std::string(), "standard output" + context);
    const auto lines = lines_of(output.standard_error);
    CHECK_MSG(!lines.empty(), "standard error" + context);
    CHECK_EQ(lines[0],
             std::string("error: --list has no junit format; list with --format pretty, terse or "
                         "json"),
             "error line" + context);
  }
}

// The discovery events as the harness writes them for tools that find the cases first.
CASERUN_CASE("conventions::a_json_listing_gives_the_discovery_events") {
  const std::string expected =
      R"({ "type": "suite", "event": "discovery" })"
      "\n"
      R"({ "type": "test", "event": "discovered", "name": "demo::ignored", "ignore": true, )"
      R"("ignore_message": "" })"
      "\n"
      R"({ "type": "test", "event": "discovered", "name": "demo::passes", "ignore": false, )"
      R"("ignore_message": "" })"
      "\n"
      R"({ "type": "suite", "event": "completed", "tests": 2, "benchmarks": 0, "total": 2, )"
      R"("ignored": 1 })"
      "\n";
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--list", "--format", "json", "-Z", "unstable-options"},
           {"-Zunstable-options", "--format=json", "--list"}}) {
    std::vector<std::string> with_cases = arguments;
    with_cases.insert(with_cases.end(), {"--exact", "demo::passes", "demo::ignored"});
    const auto output = run_demo(with_cases);
    CHECK_EQ(output.status.code(), 0,
             "exit status for" + joined(with_cases) + ":\n" + output.standard_error);
    CHECK_EQ(output.standard_output, expected, "listing for" + joined(with_cases));
  }
}

CASERUN_CASE("conventions::show_output_keeps_passed_output_in_json_and_junit") {
  const auto json =
      run_demo({"--format", "json", "--show-output", "--exact", "demo::passes"}).standard_output;
  CHECK_MSG(json.contains(R"({ "type": "test", "name": "demo::passes", "event": "ok", "stdout": )"
                          R"("passing case output\npassing case error output\n" })"),
            "json:\n" + json);
  const auto junit =
      run_demo({"--format", "junit", "--show-output", "--exact", "demo::passes"}).standard_output;
  CHECK_MSG(junit.contains(R"(name="demo::passes" time=")") &&
                junit.contains("><system-out>passing case output\npassing case error "
                               "output\n</system-out></testcase>"),
            "junit:\n" + junit);
  const support::Status well_formed = caserun_checks::check_xml(junit);
  CHECK_MSG(well_formed.ok(), "junit: " + well_formed.message() + "\n" + junit);
}

CASERUN_CASE("conventions::a_shuffled_junit_report_names_its_seed") {
  const auto junit = run_demo({"--format", "junit", "--shuffle-seed", "1234", "demo::passes"});
  CHECK_MSG(junit.standard_output.contains(
                R"(<properties><property name="shuffle_seed" value="1234"/></properties>)"),
            "junit:\n" + junit.standard_output);
  const support::Status well_formed = caserun_checks::check_xml(junit.standard_output);
  CHECK_MSG(well_formed.ok(), "junit: " + well_formed.message() + "\n" + junit.standard_output);
}

// caserun_demo_solo names its slow case as running long after 200 ms, when demo::passes has
// already left its mark.
CASERUN_CASE("conventions::the_terse_notice_of_a_long_case_starts_its_own_line") {
  const auto output = run_command(sibling_command(
      "caserun_demo_solo", {"--format", "terse", "--test-threads", "2", "--exact",
                            "slow::outlasts_the_long_running_notice", "demo::passes"}));
  CHECK_MSG(output.standard_output.starts_with(
                "running 2 tests\n.\ntest slow::outlasts_the_long_running_notice has been "
                "running for over 60 seconds\n.\n"),
            "terse report:\n" + output.standard_output);
}

// script(1) gives the demo a terminal for standard output.
CASERUN_CASE("conventions::the_pretty_format_escapes_control_characters_for_a_terminal") {
  const auto demo = sibling_command("caserun_demo", {});
  const auto output =
      run_command(process::Command("script")
                      .arg("--quiet")
                      .arg("--return")
                      .arg("--command")
                      .arg(demo.program() + " --color never --exact demo::check_msg_fails")
                      .arg("/dev/null"));
  CHECK_MSG(output.standard_output.contains("control \\u{1} and invalid \xef\xbf\xbd bytes"),
            "on a terminal:\n" + caserun::debug_form(output.standard_output));
  // Not on a terminal, the output is as the case wrote it.
  const auto piped = run_demo({"--exact", "demo::check_msg_fails"});
  CHECK_MSG(piped.standard_output.contains("control \x01 and invalid \xff bytes"),
            "through a pipe:\n" + caserun::debug_form(piped.standard_output));
}

// sched_setaffinity(0) binds the calling thread alone, which the runner's count must follow.
CASERUN_CASE("conventions::the_default_thread_count_follows_the_cpu_affinity") {
  cpu_set_t before;
  CHECK(::sched_getaffinity(0, sizeof before, &before) == 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  CHECK(::sched_setaffinity(0, sizeof one, &one) == 0);
  const unsigned bound = caserun::default_thread_count();
  CHECK(::sched_setaffinity(0, sizeof before, &before) == 0);
  CHECK_EQ(bound, 1U, "threads when bound to one CPU");
  CHECK_EQ(caserun::default_thread_count(), static_cast<unsigned>(CPU_COUNT(&before)),
           "threads when free to run on every CPU it could");
}
