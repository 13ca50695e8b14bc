// --test-threads: how many cases run at the same time.
#include <string>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "demo_run.h"

using caserun_checks::run_demo;

CASERUN_CASE("threads::eight_threads_run_cases_side_by_side") {
  // The two meet_ cases pass only when both run at once.
  const auto output = run_demo({"--ignored", "threads::meet_", "--test-threads", "8"});
  CHECK_MSG(output.status.success(), "meet_ cases with 8 threads:\n" + output.standard_output);
  CHECK_MSG(output.standard_output.find("2 passed;") != std::string::npos,
            "meet_ cases with 8 threads:\n" + output.standard_output);
}

CASERUN_CASE("threads::one_thread_runs_cases_one_at_a_time") {
  // The serial_ cases fail when one of them runs while another does.
  const auto output = run_demo({"--ignored", "threads::serial_", "--test-threads", "1"});
  CHECK_MSG(output.status.success(), "serial_ cases with 1 thread:\n" + output.standard_output);
  CHECK_MSG(output.standard_output.find("3 passed;") != std::string::npos,
            "serial_ cases with 1 thread:\n" + output.standard_output);
}
