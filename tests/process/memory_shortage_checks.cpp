// A run that memory runs short for ends as any other: the child and what it left are ended
// before the shortage reaches the caller.
#include <chrono>
#include <string>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "caserun/temp_dir.h"
#include "probe.h"

CASERUN_CASE("process::a_run_cut_short_by_a_memory_shortage_ends_what_the_child_left") {
  const caserun::TempDir directory = caserun::require_ok(caserun::TempDir::create("starved-"));
  auto command = process_checks::probe("run-starved");
  command.arg((directory.path() / "left").native()).deadline(std::chrono::seconds(60));
  const auto output = caserun::require_ok(command.run());
  CHECK_EQ(output.standard_output, std::string("short of memory\nended\n"),
           "standard error: " + output.standard_error);
}
