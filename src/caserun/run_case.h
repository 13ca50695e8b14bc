// Running one case on the calling thread and judging how it ended.
#pragma once

#include "caserun/capture.h"
#include "caserun/case.h"
#include "caserun/case_clock.h"
#include "caserun/reporter.h"

namespace caserun {

// A case fails when it throws: caserun::Failure gives its report and where it was raised,
// std::bad_alloc "out of memory", any other std::exception "unexpected exception: " and its
// what(), anything else "unexpected exception". A should_fail case turns this around: failing
// passes it, and returning fails it with "note: case did not fail as expected".
// The result's seconds count from the start of the case's own work (case_clock.h); `changed` is
// told when the case waits for its turn and when its own work starts.
CaseResult run_case(const Case& entry, CaseOutput::Mode mode, CaseClock::Changed changed);

// The result of a case reported as ignored without being run.
CaseResult ignored_result(const Case& entry);

}  // namespace caserun
