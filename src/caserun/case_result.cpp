#include "caserun/case_result.h"

namespace caserun {

std::string shown_output(const CaseResult& result) {
  std::string shown = result.output;
  // The report header starts a line of its own even after output cut off mid-line.
  if (!shown.empty() && shown.back() != '\n') shown += '\n';
  return shown + result.failure;
}

}  // namespace caserun
