// A process the runner may not kill (another user's, or one a security policy shields) is named
// for what it is as soon as only such processes are left, not after the wait for processes that
// are dying.
#include <csignal>
#include <string>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "probe.h"

CASERUN_CASE("process::a_leftover_that_may_not_be_killed_is_named_so_at_once") {
  auto command = process_checks::probe("run-refused");
  command.arg("detach");
  const auto output = caserun::require_ok(command.run());
  const std::string& said = output.standard_output;
  // The leftover is this process's to end: the filter that refused its SIGKILL is the probe's.
  const auto at = said.find("process ");
  if (at != std::string::npos) ::kill(std::stoi(said.substr(at + 8)), SIGKILL);
  const std::string expected = " left behind: SIGKILL refused (Operation not permitted): process ";
  CHECK_MSG(said.find(expected) != std::string::npos, "the run said: " + said);
  CHECK_MSG(said.ends_with(" (process_probe)\n"), "the run said: " + said);
}
