// Each row of the fault table as a case of its own: the suite, run on one case against
// murl_faulty with one fault, must give the row's verdict, print exactly the row's report, last in
// the case's block, and hold the row's line in the case's output.
// Each row also checks the frame from outside: --exact selected the one case, the suite ended
// within the tool's deadline and a small margin, and every sandbox the stand-in was given is gone
// once the suite has finished, as is every process a fault left going, whatever the verdict.
#include <sys/types.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "selfcheck/failure_of.h"
#include "selfcheck/fault_rows.h"
#include "selfcheck/suite_run.h"

namespace selfcheck {
namespace {

std::string summary(bool passed) {
  return std::string("test result: ") +
         (passed ? "ok. 1 passed; 0 failed" : "FAILED. 0 passed; 1 failed") +
         "; 0 ignored; 0 measured; " + std::to_string(suite_case_count() - 1) + " filtered out;";
}

void check_row(const FaultRow& row) {
  const std::array cases = {row.case_name};
  SuiteOptions options;
  if (row.tool_timeout_seconds != 0) options.tool_timeout_seconds = row.tool_timeout_seconds;
  options.show_output = !row.output.empty();
  const SuiteRun run = run_suite(row.fault, cases, options);
  const bool passes = row.report.empty();
  const std::string shown_run = "\nthe suite's output:\n" + run.output + run.errors;

  CHECK_EQ(run.exit_code, passes ? 0 : 101, "exit status of version_changelog" + shown_run);
  const std::string verdict =
      "\ntest " + std::string(row.case_name) + " ... " + (passes ? "ok" : "FAILED") + "\n";
  CHECK_MSG(run.output.contains(verdict), "no line" + verdict + shown_run);
  CHECK_MSG(run.output.contains(summary(passes)), "no line " + summary(passes) + shown_run);
  if (!passes) {
    CHECK_EQ(shown(failure_report(run.output, row.case_name)), shown(fill_record(row.report, run)),
             "the report");
  }
  if (!row.output.empty()) {
    const std::string line = fill_record(row.output, run);
    CHECK_MSG(run.output.contains("\n" + line), "no line " + line + shown_run);
  }
  CHECK_MSG(!run.homes.empty(), "murl_faulty never ran" + shown_run);
  for (const std::filesystem::path& home : run.homes) {
    CHECK_MSG(!std::filesystem::exists(home), "sandbox left behind: " + home.string());
  }
  for (const pid_t pid : run.processes) {
    CHECK_MSG(gone(pid), "process left behind: " + std::to_string(pid));
  }
}

std::string row_name(const FaultRow& row) {
  return "faults::" + std::string(row.fault) + "::" + std::string(row.case_name);
}

template <std::size_t... I>
std::array<std::string, sizeof...(I)> row_names(std::index_sequence<I...> /*rows*/) {
  return {row_name(kFaultRows[I])...};
}

// Case names must outlive the registry, which keeps views of them.
const std::array kRowNames = row_names(std::make_index_sequence<kFaultRows.size()>{});

template <std::size_t I>
void run_row() {
  check_row(kFaultRows[I]);
}

template <std::size_t... I>
std::array<caserun::Registration, sizeof...(I)> register_rows(std::index_sequence<I...> /*rows*/) {
  return {caserun::Registration(caserun::Case{.name = kRowNames[I], .function = &run_row<I>})...};
}

const std::array kRegistrations = register_rows(std::make_index_sequence<kFaultRows.size()>{});

}  // namespace
}  // namespace selfcheck
