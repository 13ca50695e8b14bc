// The parts the pretty and terse formats share: the count line, the failures section and the
// closing result line.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "caserun/case_result.h"

namespace caserun {

// "running N tests" ("running 1 test"), without a line end.
std::string running_line(std::size_t case_count);

// "\nfailures:\n\n", each failed case's output and report, then the list of their names; empty
// when nothing failed. `results` must be in name order.
std::string failures_section(std::span<const CaseResult> results);

// "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in
// 0.01s\n\n", with FAILED for ok when a case failed.
std::string result_line(const Summary& summary);

}  // namespace caserun
