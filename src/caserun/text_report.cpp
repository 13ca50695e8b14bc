#include "caserun/text_report.h"

#include <string_view>

#include "caserun/decimal.h"

namespace caserun {

std::string running_line(std::size_t case_count) {
  return "running " + std::to_string(case_count) + (case_count == 1 ? " test" : " tests");
}

std::string failures_section(std::span<const CaseResult> results) {
  std::string details;
  std::string names;
  for (const CaseResult& result : results) {
    if (result.verdict != Verdict::failed) continue;
    const std::string name(result.name);
    details += "---- " + name + " output ----\n" + shown_output(result) + "\n\n";
    names += "    " + name + "\n";
  }
  if (names.empty()) return {};
  return "\nfailures:\n\n" + details + "failures:\n" + names;
}

std::string result_line(const Summary& summary) {
  return std::string("\ntest result: ") + (summary.failed == 0 ? "ok" : "FAILED") + ". " +
         std::to_string(summary.passed) + " passed; " + std::to_string(summary.failed) +
         " failed; " + std::to_string(summary.ignored) + " ignored; 0 measured; " +
         std::to_string(summary.filtered_out) + " filtered out; finished in " +
         fixed_decimals(summary.seconds, 2) + "s\n\n";
}

}  // namespace caserun
