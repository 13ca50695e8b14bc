// A case that runs long is named once and left to finish. caserun_demo_solo gives the notice
// after 200 ms; its slow case runs for 1.4 s.
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "demo_run.h"

namespace {

using caserun_checks::lines_of;
using caserun_checks::occurrences;
using caserun_checks::run_command;
using caserun_checks::sibling_command;

constexpr std::string_view kSlowCase = "slow::outlasts_the_long_running_notice";

}  // namespace

CASERUN_CASE("long_running::a_long_case_is_named_once_and_left_to_finish") {
  struct Row {
    std::string format;
    std::string notice;    // what names the slow case as running long
    std::string finished;  // what tells it passed
  };
  const std::string slow(kSlowCase);
  const std::vector<Row> rows = {
      {"pretty", "test " + slow + " has been running for over 60 seconds\n",
       "test " + slow + " ... ok\n"},
      // The notice ends the line of marks before it, and the slow case's mark starts a new one.
      {"terse", "\ntest " + slow + " has been running for over 60 seconds\n",
       "\n.\ntest result: ok."},
      {"json", R"({ "type": "test", "event": "timeout", "name": ")" + slow + "\" }\n",
       R"({ "type": "test", "name": ")" + slow + R"(", "event": "ok" })"},
  };
  for (const Row& row : rows) {
    const auto output =
        run_command(sibling_command("caserun_demo_solo", {"--format", row.format, "--test-threads",
                                                          "2", "--exact", slow, "demo::passes"}));
    const std::string& report = output.standard_output;
    CHECK_MSG(output.status.success(), row.format + " report:\n" + report);
    CHECK_EQ(occurrences(report, row.notice), std::size_t{1}, "notices in:\n" + report);
    CHECK_MSG(report.find(row.notice) < report.find(row.finished),
              "the notice does not come before the case's end:\n" + report);
    CHECK_MSG(report.find("demo::passes has been running") == std::string::npos &&
                  report.find(R"("event": "timeout", "name": "demo::passes")") == std::string::npos,
              "a quick case was named as running long:\n" + report);
  }
}

// Beside a case that holds a shared lock for 1.4 s, a case that waits for it and then does almost
// nothing: its time counts from when it holds the lock, so it is neither named as running long
// nor given the holder's seconds.
CASERUN_CASE("long_running::a_case_is_timed_from_when_it_holds_the_lock_it_waited_for") {
  const std::string holder = "slow::holds_the_shared_lock";
  const std::string waiter = "slow::waits_for_the_shared_lock";
  const auto output = run_command(sibling_command(
      "caserun_demo_solo",
      {"--format", "json", "--report-time", "--test-threads", "2", "--exact", holder, waiter}));
  const std::string& report = output.standard_output;
  CHECK_MSG(output.status.success(), "report:\n" + report);
  std::map<std::string, double> seconds;
  std::vector<std::string> noticed;
  for (const std::string& line : lines_of(report)) {
    const auto event = nlohmann::json::parse(line);
    if (event["type"] != "test") continue;
    if (event["event"] == "timeout") noticed.push_back(event["name"]);
    if (event["event"] == "ok") seconds[event["name"]] = event["exec_time"];
  }
  CHECK_MSG(noticed == std::vector<std::string>{holder}, "cases named as running long:\n" + report);
  CHECK_MSG(seconds.contains(holder) && seconds[holder] >= 1.4, "the holder's time:\n" + report);
  // Its own work takes microseconds; the bound only has to stay below the holder's 1.4 s.
  CHECK_MSG(seconds.contains(waiter) && seconds[waiter] < 1.0, "the waiter's time:\n" + report);
}
