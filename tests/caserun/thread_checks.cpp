// --test-threads: how many cases run at the same time.
#include <string>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "demo_run.h"
#include "process/command.h"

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

// strace makes every clone fail with EAGAIN, as a process limit (ulimit -u) does: no thread can
// start. The run goes on with the threads it has, the main one at least, and says so.
CASERUN_CASE("threads::a_thread_that_cannot_start_leaves_the_run_to_the_others") {
  for (const std::string threads : {"1", "4"}) {
    const auto demo = caserun_checks::sibling_command("caserun_demo", {});
    const auto output =
        caserun_checks::run_command(process::Command("strace")
                                        .arg("-f")
                                        .arg("-qq")
                                        .arg("-o")
                                        .arg("/dev/null")
                                        .arg("-e")
                                        .arg("trace=clone,clone3")
                                        .arg("-e")
                                        .arg("inject=clone:error=EAGAIN")
                                        .arg("-e")
                                        .arg("inject=clone3:error=EAGAIN")
                                        .arg(demo.program())
                                        .arg("--test-threads")
                                        .arg(threads)
                                        .arg("demo::")
                                        // Leak checking needs a thread of its own at exit.
                                        .env("ASAN_OPTIONS", "detect_leaks=0"));
    const std::string context = " with --test-threads " + threads;
    CHECK_EQ(output.status.code(), 101,
             "exit status" + context + "; standard error: " + output.standard_error);
    CHECK_MSG(output.standard_output.contains(
                  "\ntest result: FAILED. 3 passed; 11 failed; 1 ignored; 0 measured; "
                  "5 filtered out; finished in "),
              "report" + context + ":\n" + output.standard_output);
    CHECK_EQ(output.standard_error,
             std::string("caserun_demo: cannot start the thread that handles interruption: "
                         "Resource temporarily unavailable; a signal ends the run without "
                         "cleaning up\n"
                         "caserun_demo: cannot start a worker thread: Resource temporarily "
                         "unavailable; the cases run one at a time on the main thread\n"),
             "standard error" + context);
  }
}
