// Starting the child: what it is given (arguments, descriptors) and what a failure says.
#include <fcntl.h>

#include <string>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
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
    CHECK_EQ(result.error(), row.error, row.program);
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
