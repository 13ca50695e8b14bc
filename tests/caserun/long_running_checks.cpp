// A case that runs long is named once and left to finish. caserun_demo_solo gives the notice
// after 200 ms; its slow case runs for 1.4 s.
#include <string>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "demo_run.h"

namespace {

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
                  report.find(R"("event":"timeout","name":"demo::passes")") == std::string::npos,
              "a quick case was named as running long:\n" + report);
  }
}
