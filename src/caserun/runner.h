// The case runner's entry point: parses the command line, selects cases, runs them on worker
// threads with their output captured, prints the results and gives the process exit status.
//
// Command line (familiar to users of the Rust test harness):
//   [FILTER...]            run cases whose name contains any FILTER (all when none)
//   --exact                filters and skips match whole names
//   --skip FILTER          leave out matching cases (repeatable)
//   --list                 print "NAME: test" per selected case, then "\nN tests, 0 benchmarks"
//                          (only the "NAME: test" lines with --format terse or -q), or the
//                          discovery events with --format json (json_listing), and exit; with
//                          --ignored only the ignored cases; junit has no listing, and is refused
//                          as a bad command line
//   --ignored              run only ignored cases; --include-ignored runs them too; otherwise
//                          they are reported "ignored" and not run
//   --test-threads N       worker threads, N >= 1 (default: the number of CPUs this process may
//                          run on, its affinity), never more than RunnerSettings::cases_at_once
//                          nor than cases to run; each takes the next case not yet taken
//   --nocapture, --no-capture  let case output through at once instead of capturing it
//   --format pretty|terse|json|junit, --quiet (terse unless --format names a format)
//   --color auto|always|never  colour the pretty and terse verdicts (colour.h); auto: only on a
//                          terminal with colours, and not when NO_COLOR is set to a non-empty
//                          value
//   --show-output          the captured output of the passed cases too: after the run in the
//                          text formats, in each passed case's event (json) or element (junit)
//   --report-time          pretty result lines end with the case's time: "ok <0.012s>"; json
//                          test events carry it as "exec_time"
//   --shuffle, --shuffle-seed N  run cases in an order drawn from a seed, named in the report
//                          (junit: a property shuffle_seed of the testsuite)
//   --no-tests pass|fail   what a run in which no case ran ends with (ignored cases do not run):
//                          success (the default), or exit status 4 and a line on standard error
//   -Z unstable-options    accepted and ignored
//   --help, -h             usage on standard output
// When standard output is a terminal, the text formats show the control characters of what cases
// wrote and reported (ESC, BEL, NUL, CR... all but line feed and tab) escaped as the debug form
// does (\u{1b}), and bytes that are not UTF-8 as U+FFFD, so that no case can drive the terminal.
// Cases left out by filters and skips (and, under --ignored, those not ignored) count as
// "filtered out". Reports go to standard output; a failed case's captured output is shown with
// its report, a passing case's only under --show-output. A case still running after a minute is
// named once ("test NAME has been running for over 60 seconds") and left to go on. A case's time,
// in every report and for that notice, counts from the start of its own work (case_clock.h).
//
// Exit status: 0 when every selected case passed, 101 when one failed, 2 on a bad command line
// (an error line and the usage line on standard error), 4 when no case ran under --no-tests fail,
// 1 when the run could not be prepared
// (RunnerSettings::prepare_run) or the report could not be written
// to standard output (a full device, a reader that has gone, a closed descriptor: said on standard
// error). A non-blocking standard output that is full is waited on.
//
// run() sets SIGPIPE to be ignored before any worker starts, for the whole process: a case that
// writes to a pipe whose reader has gone gets EPIPE instead of ending the runner.
#pragma once

#include <chrono>
#include <optional>
#include <span>

#include "caserun/case.h"
#include "support/result.h"

namespace caserun {

// What a run does that no option of the command line changes; the runner's own checks shorten
// the wait so as not to spend a minute per check.
struct RunnerSettings {
  // How long a case runs before the report names it as running long (the notice's text names
  // the 60 s of a normal run whatever this is).
  std::chrono::milliseconds long_running_notice = std::chrono::seconds(60);
  // What a run needs of the process before its first case starts (the suite: to be a child
  // subreaper); called for a run only, not for --help, --list or a bad command line. Its error
  // ends the run before any case, with "PROGRAM: ERROR" on standard error and exit status 1.
  support::Status (*prepare_run)() = nullptr;
  // How many of the cases can do work at the same time, when they take a lock they share (the
  // suite's cases all take one: 1); a run never starts more worker threads than that, whatever
  // --test-threads asks. None: as many as the threads.
  std::optional<unsigned> cases_at_once;
};

// The number of worker threads a run uses without --test-threads: the CPUs this process may run
// on (sched_getaffinity, which taskset and cgroup cpusets set), at least 1.
unsigned default_thread_count();

// `cases` may come in any order; listings and reports show them in byte order of their names.
int run(std::span<const Case> cases, int argc, const char* const* argv,
        const RunnerSettings& settings = {});

}  // namespace caserun
