// Starting the child: what it is given (arguments, descriptors) and what a failure says.
#include <fcntl.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "caserun/temp_dir.h"
#include "probe.h"
#include "process/command.h"
#include "support/unique_fd.h"

namespace {

CASERUN_CASE("process::spawn_failure_names_program_and_reason") {
  struct Row {
    std::string program;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"/no/such/tool", "spawn /no/such/tool: No such file or directory"},
      {"no-such-tool-on-any-path", "spawn no-such-tool-on-any-path: No such file or directory"},
      {"/", "spawn /: Permission denied"},
  };
  for (const Row& row : rows) {
    const auto result = process::Command(row.program).run();
    CHECK_MSG(!result.ok(), row.program + " ran");
    CHECK_EQ(result.message(), row.error, row.program);
  }
}

CASERUN_CASE("process::arguments_arrive_unchanged") {
  const std::vector<std::string> arguments = {
      "two words", "", " padded ", "tab\there", "$HOME", "*", "'quoted'", "back\\slash", "--x=y",
  };
  auto command = process_checks::probe("args");
  std::string expected;
  for (const std::string& argument : arguments) {
    command.arg(argument);
    expected += argument + '\n';
  }
  const auto output = caserun::require_ok(command.run());
  CHECK_EQ(output.standard_output, expected, "the probe's arguments, one per line");
}

CASERUN_CASE("process::child_gets_only_its_standard_streams") {
  // Opened the careless way, as code elsewhere in a process may: without close-on-exec.
  const support::UniqueFd stray(::open("/dev/null", O_RDONLY));
  CHECK(stray.valid());
  const auto output = caserun::require_ok(process_checks::probe("fds").run());
  CHECK_EQ(output.standard_output, std::string("0\n1\n2\n"), "the probe's open descriptors");
}

}  // namespace

// SIGKILL reaches no handler: the process runner's child dies with the process that started it.
// The probe plays both parts, as a child subreaper of its own so that the child comes to it.
CASERUN_CASE("process::child_dies_with_the_process_that_started_it") {
  struct Row {
    std::string_view how;
    std::string_view outcome;
  };
  const std::vector<Row> rows = {
      {"plain", "marked, ended\n"},
      // The starter dies before its child can ask for the signal (strace holds its prctl back): the
      // child sees its parent gone and never starts the program.
      {"traced", "unmarked, ended\n"},
  };
  for (const Row& row : rows) {
    const caserun::TempDir directory = caserun::require_ok(caserun::TempDir::create("marks-"));
    auto command = process_checks::probe("kill-starter");
    command.arg((directory.path() / "marked").native()).arg(std::string(row.how));
    // Leak checking stops the world with ptrace, which a traced process cannot.
    command.env("ASAN_OPTIONS", "detect_leaks=0").deadline(std::chrono::seconds(60));
    const auto output = caserun::require_ok(command.run(), std::string(row.how));
    CHECK_EQ(output.standard_output, std::string(row.outcome),
             std::string(row.how) + "; standard error: " + output.standard_error);
  }
}
