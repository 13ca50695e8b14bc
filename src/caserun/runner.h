// The case runner's entry point: parses the command line, selects cases, runs them on worker
// threads with their output captured, prints the results and gives the process exit status.
//
// Command line (familiar to users of the Rust test harness):
//   [FILTER...]            run cases whose name contains any FILTER (all when none)
//   --exact                filters and skips match whole names
//   --skip FILTER          leave out matching cases (repeatable)
//   --list                 print "NAME: test" per selected case and exit
//   --ignored              run only ignored cases; --include-ignored runs them too
//   --test-threads N       worker threads (default: number of CPUs)
//   --nocapture            let case output through at once instead of capturing it
//   --format pretty|terse|json|junit, --quiet (terse)
// Exit status: 0 when every selected case passed, 101 when one failed, 2 on a bad command line.
#pragma once

#include <span>

#include "caserun/case.h"

namespace caserun {

// `cases` must be sorted by name; the runner keeps that order in listings and reports.
int run(std::span<const Case> cases, int argc, const char* const* argv);

}  // namespace caserun
