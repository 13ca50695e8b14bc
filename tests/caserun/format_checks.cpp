// The four output formats on the same run: pretty and terse texts, and JSON and JUnit XML that
// parse and count right.
#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "caserun/temp_dir.h"
#include "demo_run.h"
#include "xml_check.h"

namespace {

using caserun_checks::lines_of;
using caserun_checks::occurrences;
using caserun_checks::run_command;
using caserun_checks::run_demo;
using caserun_checks::steady;

// The demo:: cases (15 of the demo's 20) by how a default run ends them, in name order.
const std::vector<std::string> kPassing = {"demo::passes", "demo::passes_too",
                                           "demo::should_fail_and_fails"};
// Keep this sorted: the pretty check builds its failure sections and closing list straight from
// this order. demo::should_fail_but_passes belongs here because passing is its failure. The 3
// names above, these 11 and demo::ignored, which is in neither list, make the 15 cases counted
// below.
const std::vector<std::string> kFailing = {
    "demo::check_eq_numbers",   "demo::check_eq_texts",         "demo::check_fails",
    "demo::check_msg_fails",    "demo::require_ok_fails",       "demo::require_ok_msg_fails",
    "demo::require_some_fails", "demo::require_some_msg_fails", "demo::should_fail_but_passes",
    "demo::throws_int",         "demo::throws_runtime_error"};

}  // namespace

// The order of the marks is fixed only because one thread is used: i for the ignored case,
// reported ahead of the rest, then F for demo::check_fails and a dot for demo::passes. The
// expected text has L for the line number and T for the time, as steady leaves them. 17 filtered
// out is the demo's 20 cases less the 3 selected.
CASERUN_CASE("formats::terse_prints_a_mark_per_case_then_failures_and_result") {
  const std::string expected =
      "running 3 tests\n"
      "iF."
      "\nfailures:\n\n"
      "---- demo::check_fails stdout ----\n"
      "to out\nto err\nnoted for the failure\n"
      "case 'demo::check_fails' failed at tests/caserun/demo_reports.cpp:L:\n"
      "assertion failed: 1 + 1 == 3\n\n"
      "failures:\n    demo::check_fails\n"
      "\ntest result: FAILED. 1 passed; 1 failed; 1 ignored; 0 measured; 17 filtered out; "
      "finished in T\n\n";
  for (const std::string& option : std::vector<std::string>{"--quiet", "--format=terse"}) {
    // Without --exact an argument selects by part of a name, as "demo::" does below, so
    // demo::passes would bring in demo::passes_too and change the counts.
    const auto output = run_demo({option, "--test-threads", "1", "--exact", "demo::ignored",
                                  "demo::check_fails", "demo::passes"});
    CHECK_EQ(output.status.code(), 101, "exit code with " + option);
    CHECK_EQ(steady(output.standard_output), expected, "terse report with " + option);
  }
}

// No thread count is given, so the order in which cases finish is not relied on. Only the ignored
// case's line is held to its place; the verdicts are compared after sorting both sides, and name
// order is demanded just of the failure sections and the closing list.
CASERUN_CASE("formats::pretty_lists_ignored_first_and_failures_in_name_order") {
  const auto output = run_demo({"demo::"});
  CHECK_EQ(output.status.code(), 101, "exit code");
  const std::vector<std::string> lines = lines_of(steady(output.standard_output));
  CHECK_MSG(lines.size() > 17, "report:\n" + output.standard_output);
  CHECK_EQ(lines[0] + "|" + lines[1], std::string("|running 15 tests"), "opening lines");
  CHECK_EQ(lines[2], std::string("test demo::ignored ... ignored"), "first verdict line");

  std::vector<std::string> verdicts(lines.begin() + 2, lines.begin() + 17);
  std::ranges::sort(verdicts);
  std::vector<std::string> expected_verdicts = {"test demo::ignored ... ignored"};
  for (const auto& name : kPassing) expected_verdicts.push_back("test " + name + " ... ok");
  for (const auto& name : kFailing) expected_verdicts.push_back("test " + name + " ... FAILED");
  std::ranges::sort(expected_verdicts);
  CHECK_MSG(verdicts == expected_verdicts, "verdict lines:\n" + output.standard_output);

  std::string sections;
  std::string failure_list;
  // The prefixes alone tell the lines apart. In an equality report "  left:" has two leading
  // spaces and " right:" one, short of the four that mark a name in the closing list, so neither
  // gets into failure_list.
  for (const auto& line : lines) {
    if (line.starts_with("---- ")) sections += line + "\n";
    if (line.starts_with("    ")) failure_list += line + "\n";
  }
  std::string expected_sections;
  std::string expected_list;
  for (const auto& name : kFailing) {
    expected_sections += "---- " + name + " stdout ----\n";
    expected_list += "    " + name + "\n";
  }
  CHECK_EQ(sections, expected_sections, "failure sections in name order");
  CHECK_EQ(failure_list, expected_list, "list of failed cases in name order");
  CHECK_MSG(output.standard_output.ends_with("s\n\n"), "report end:\n" + output.standard_output);
  // The report ends in a blank line, which is the last element, so the result line is the one
  // before it. Its counts fit the selection: 3 + 11 + 1 = 15, and 20 - 15 = 5 filtered out.
  CHECK_EQ(lines[lines.size() - 2],
           std::string("test result: FAILED. 3 passed; 11 failed; 1 ignored; 0 measured; "
                       "5 filtered out; finished in T"),
           "result line");
}

CASERUN_CASE("formats::json_is_one_well_formed_object_per_line_with_the_counts") {
  const auto output = run_demo({"--format", "json", "demo::"});
  CHECK_EQ(output.status.code(), 101, "exit code");
  const std::vector<std::string> lines = lines_of(output.standard_output);
  CHECK_MSG(!lines.empty(), "no output");
  CHECK_EQ(lines.front(),
           std::string(R"({ "type": "suite", "event": "started", "test_count": 15 })"),
           "first event");
  std::vector<nlohmann::json> events;
  for (const auto& line : lines) {
    CHECK_MSG(nlohmann::json::accept(line), "not a JSON object: " + line);
    events.push_back(nlohmann::json::parse(line));
  }
  // One event opens the suite, one closes it, and each case has two, started and its verdict, the
  // ignored one included: 32 in all.
  CHECK_MSG(events.size() == 2 + 2 * 15, "events:\n" + output.standard_output);

  std::map<std::string, std::string> verdicts;
  std::size_t started = 0;
  for (const auto& event : events) {
    // Suite events carry no name, and the const operator[] of nlohmann::json may only be used with
    // a key that is present, so they are passed over before the name is read.
    if (event["type"] != "test") continue;
    const auto name = event["name"].get<std::string>();
    if (event["event"] == "started") {
      CHECK_MSG(!verdicts.contains(name), name + " started after it finished");
      ++started;
      continue;
    }
    verdicts[name] = event["event"].get<std::string>();
    if (event["event"] == "failed") {
      // demo::should_fail_but_passes raised no failure, so its output has only the note that it
      // did not fail, and no "case ... failed" header to look for.
      CHECK_MSG(event["stdout"].get<std::string>().find("case '" + name + "' failed") !=
                        std::string::npos ||
                    name == "demo::should_fail_but_passes",
                name + " has no report: " + event.dump());
    }
  }
  CHECK_EQ(started, std::size_t{15}, "started events");
  // Must come before the lookups by name, because operator[] on the map adds an empty verdict for
  // a missing name. Such a name then fails its comparison instead of throwing.
  CHECK_EQ(verdicts.size(), std::size_t{15}, "finished cases");
  CHECK_EQ(verdicts["demo::ignored"], std::string("ignored"), "verdict of demo::ignored");
  for (const auto& name : kPassing) CHECK_EQ(verdicts[name], std::string("ok"), name);
  for (const auto& name : kFailing) CHECK_EQ(verdicts[name], std::string("failed"), name);

  // Output that is not UTF-8 still makes valid JSON, the bad byte replaced.
  const std::string shown = [&] {
    for (const auto& event : events) {
      if (event.value("name", "") == "demo::check_msg_fails" && event.contains("stdout")) {
        return event["stdout"].get<std::string>();
      }
    }
    return std::string();
  }();
  // The control character comes through because JSON can escape it; the junit check below finds it
  // replaced. The invalid byte has become U+FFFD, which is \xef\xbf\xbd in UTF-8.
  CHECK_MSG(shown.starts_with("control \x01 and invalid \xef\xbf\xbd bytes\ncase "),
            "stdout of demo::check_msg_fails: " + shown);

  auto closing = events.back();
  CHECK_MSG(closing["exec_time"].is_number(), "exec_time: " + closing.dump());
  closing.erase("exec_time");
  // dump() writes the keys in alphabetical order and without spaces, so this is the text of the
  // parsed object, not the line as the runner printed it. The time was taken out because it
  // differs from run to run.
  CHECK_EQ(closing.dump(),
           std::string(R"({"event":"failed","failed":11,"filtered_out":5,"ignored":1,)"
                       R"("measured":0,"passed":3,"type":"suite"})"),
           "closing event");
}

CASERUN_CASE("formats::junit_is_well_formed_xml_with_the_counts") {
  const auto output = run_demo({"--format", "junit", "demo::"});
  CHECK_EQ(output.status.code(), 101, "exit code");
  const std::string& xml = output.standard_output;
  const support::Status well_formed = caserun_checks::check_xml(xml);
  CHECK_MSG(well_formed.ok(), "junit output: " + well_formed.message() + "\n" + xml);

  CHECK_MSG(xml.find(R"(<testsuite name="caserun_demo" )") != std::string::npos, xml);
  // The blank before tests, failures and skipped keeps a longer attribute name with the same
  // ending from matching.
  CHECK_MSG(xml.find(R"( tests="15" )") != std::string::npos, "tests count:\n" + xml);
  CHECK_MSG(xml.find(R"( failures="11" )") != std::string::npos, "failures count:\n" + xml);
  CHECK_MSG(xml.find(R"( skipped="1" )") != std::string::npos, "skipped count:\n" + xml);
  CHECK_EQ(occurrences(xml, "<testcase classname=\"unit\" "), std::size_t{15}, "testcases");
  CHECK_EQ(occurrences(xml, "<failure message="), std::size_t{11}, "failures");
  CHECK_EQ(occurrences(xml, "<skipped/>"), std::size_t{1}, "skipped");
  // Of the characters at the bounds, only U+FFFE is one XML cannot carry.
  CHECK_MSG(xml.find("own message: 2 &lt;markup&gt; &amp; &quot;quotes&quot; "
                     "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xEF\xBF\xBD\xF0\x90\x80\x80") !=
                std::string::npos,
            "escaped message:\n" + xml);
  // XML 1.0 cannot carry \x01, not even as a character reference, so it is replaced just as the
  // invalid byte is.
  CHECK_MSG(xml.find("control \xef\xbf\xbd and invalid \xef\xbf\xbd bytes") != std::string::npos,
            "replaced characters:\n" + xml);
}

// The same document read by a real XML parser: xmllint must accept it, and its counts, taken
// through XPath, must be those of the run.
CASERUN_CASE("formats::junit_reads_with_xmllint_and_counts_as_the_run") {
  // The expected counts come from a separate pretty run, so the two formats are held against each
  // other and not against fixed numbers. This needs the demo's cases to end alike in both runs.
  const auto pretty = run_demo({"demo::"});
  static const std::regex closing(
      R"(\ntest result: FAILED\. ([0-9]+) passed; ([0-9]+) failed; ([0-9]+) ignored; )");
  std::smatch counts;
  CHECK_MSG(std::regex_search(pretty.standard_output, counts, closing),
            "no closing line in:\n" + pretty.standard_output);
  const int passed = std::stoi(counts[1].str());
  const int failed = std::stoi(counts[2].str());
  const int ignored = std::stoi(counts[3].str());

  const auto junit = run_demo({"--format", "junit", "demo::"});
  const auto parsed = run_command(
      process::Command("xmllint").arg("--noout").arg("-").payload(junit.standard_output));
  // xmllint can print a warning and still exit with 0, so its standard error must be empty as
  // well.
  CHECK_MSG(parsed.status.success() && parsed.standard_error.empty(),
            "xmllint refused the junit output:\n" + parsed.standard_error);

  struct Row {
    std::string xpath;
    int value;
  };
  // Each total but that of the passed cases is read twice, from the testcase elements and from the
  // suite's attributes, so the two cannot disagree unseen. A passed case is taken to be an element
  // without children, which holds only while passed cases get no system-out. With 3 passed, 11
  // failed and 1 ignored the first row expects 15.
  const std::vector<Row> rows = {
      {"count(/testsuites/testsuite/testcase)", passed + failed + ignored},
      {"count(//testcase[failure])", failed},
      {"count(//testcase[skipped])", ignored},
      {"count(//testcase[not(*)])", passed},
      {"string(/testsuites/testsuite/@tests)", passed + failed + ignored},
      {"string(/testsuites/testsuite/@failures)", failed},
      {"string(/testsuites/testsuite/@skipped)", ignored},
  };
  for (const Row& row : rows) {
    const auto read =
        run_command(process::Command("xmllint").arg("--xpath").arg(row.xpath).arg("-").payload(
            junit.standard_output));
    // The added newline is the one xmllint prints after the value.
    CHECK_EQ(read.standard_output, std::to_string(row.value) + "\n", row.xpath);
  }
}

// The suite's name is the program's file name, which may hold any character: run through a link
// so named, the demo's JUnit document still parses, and its attributes read back as that name.
CASERUN_CASE("formats::junit_attributes_carry_any_name") {
  const caserun::TempDir links = caserun::require_ok(caserun::TempDir::create("junit-name-"));
  // Quotes, ampersand and angle brackets test the escaping. Tab, newline and carriage return must
  // be written as character references, since an XML parser turns the plain characters into spaces
  // within an attribute value.
  const std::string name = "demo \"quoted\" & <marked> 'single'\ttab\nline\rreturn";
  const auto link = links.path() / name;
  std::filesystem::create_symlink(
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / "caserun_demo", link);
  const auto junit = run_command(process::Command(link.string())
                                     .arg("--format")
                                     .arg("junit")
                                     .arg("--exact")
                                     .arg("demo::passes"));
  const support::Status well_formed = caserun_checks::check_xml(junit.standard_output);
  CHECK_MSG(well_formed.ok(),
            "junit output: " + well_formed.message() + "\n" + junit.standard_output);
  for (const std::string attribute : {"name", "package"}) {
    const auto read = run_command(process::Command("xmllint")
                                      .arg("--xpath")
                                      .arg("string(/testsuites/testsuite/@" + attribute + ")")
                                      .arg("-")
                                      .payload(junit.standard_output));
    CHECK_EQ(read.standard_output, name + "\n", "the suite's " + attribute);
  }
}

// A case's note for its failure is part of what it wrote, before its report; the report itself,
// JUnit's failure message, stays exactly the case's text.
CASERUN_CASE("formats::json_and_junit_carry_the_note_in_the_output_and_the_report_unchanged") {
  const std::string report =
      "case 'demo::check_fails' failed at tests/caserun/demo_reports.cpp:L:\n"
      "assertion failed: 1 + 1 == 3";
  const std::string shown = "to out\nto err\nnoted for the failure\n" + report;

  const auto json = run_demo({"--format", "json", "--exact", "demo::check_fails"});
  // Stays as it is when no failed event turns up, so the comparison below then says what went
  // wrong.
  std::string json_shown = "no failed event";
  for (const std::string& line : lines_of(json.standard_output)) {
    const auto event = nlohmann::json::parse(line);
    if (event["type"] == "test" && event["event"] == "failed") {
      json_shown = event["stdout"].get<std::string>();
    }
  }
  CHECK_EQ(steady(json_shown), shown, "stdout of the failed event");

  const auto junit = run_demo({"--format", "junit", "--exact", "demo::check_fails"});
  const auto read = [&](const std::string& xpath) {
    return steady(
        run_command(process::Command("xmllint")
                        .arg("--xpath")
                        .arg("string(//testcase[@name='demo::check_fails']/" + xpath + ")")
                        .arg("-")
                        .payload(junit.standard_output))
            .standard_output);
  };
  // The message has a newline between its two lines, which reads back as one only if the attribute
  // holds it as a character reference. The last newline is xmllint's own.
  CHECK_EQ(read("failure/@message"), report + "\n", "the failure's message");
  CHECK_EQ(read("system-out"), shown + "\n", "the case's system-out");
}
