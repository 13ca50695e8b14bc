// How a child ended: its exit code, or the signal that ended it, and their debug forms.
#include <pthread.h>

#include <csignal>
#include <string>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "probe.h"

namespace {

// A nonzero exit or a death by signal still passes require_ok: it is a result of the run, which
// the caller judges from the status.
process::RunOutput run_probe(const std::string& mode, int number) {
  auto command = process_checks::probe(mode);
  command.arg(std::to_string(number));
  return caserun::require_ok(command.run());
}

// Blocks one signal on the calling thread for the owner's lifetime.
class BlockedSignal {
 public:
  explicit BlockedSignal(int signal) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    // Keeps the whole earlier mask, so that the destructor leaves a signal blocked that was
    // already blocked before.
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  BlockedSignal(const BlockedSignal&) = delete;
  BlockedSignal& operator=(const BlockedSignal&) = delete;
  ~BlockedSignal() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_{};
};

CASERUN_CASE("process::exit_codes_come_back") {
  // 255 is the highest code an exit status of eight bits can carry; of these four only 0 counts as
  // success.
  for (const int code : {0, 1, 2, 255}) {
    const auto output = run_probe("exit", code);
    const std::string label = "exit " + std::to_string(code);
    CHECK_EQ(output.status, process::ExitStatus::exited(code), label);
    CHECK_EQ(output.status.code(), code, label);
    CHECK_EQ(output.status.success(), code == 0, label);
    CHECK_EQ(process::debug_form(output.status), "exit status: " + std::to_string(code), label);
  }
}

CASERUN_CASE("process::signal_death_has_no_exit_code") {
  // The runner ignores SIGPIPE; the SIGPIPE row shows the child gets the default back.
  struct sigaction ours {};
  // An ignored signal stays ignored across exec, so without this precondition the SIGPIPE row
  // could pass with nothing reset for the child.
  CHECK(sigaction(SIGPIPE, nullptr, &ours) == 0 && ours.sa_handler == SIG_IGN);
  struct Row {
    int signal;
    std::string form;
  };
  const std::vector<Row> rows = {
      {SIGKILL, "signal: 9 (SIGKILL)"},
      {SIGTERM, "signal: 15 (SIGTERM)"},
      {SIGPIPE, "signal: 13 (SIGPIPE)"},
  };
  for (const Row& row : rows) {
    const auto output = run_probe("raise", row.signal);
    CHECK_EQ(output.status, process::ExitStatus::killed_by(row.signal), row.form);
    // -1 lies outside 0 to 255, so no real exit code can be mistaken for it.
    CHECK_EQ(output.status.code(), -1, row.form);
    CHECK_EQ(process::debug_form(output.status), row.form, row.form);
  }
}

CASERUN_CASE("process::child_starts_with_no_signal_blocked") {
  // A blocked mask passes through fork and exec: a child that kept it would leave its own SIGTERM
  // pending, print "survived" and exit 0.
  const BlockedSignal blocked(SIGTERM);
  const auto output = run_probe("raise", SIGTERM);
  CHECK_EQ(output.status, process::ExitStatus::killed_by(SIGTERM), "SIGTERM blocked in the caller");
}

CASERUN_CASE("process::debug_form_of_a_signal_without_name") {
  // No child runs here: the status is built directly, and the form ends after the number, with no
  // parentheses.
  CHECK_EQ(process::debug_form(process::ExitStatus::killed_by(40)), std::string("signal: 40"),
           "a real-time signal");
}

}  // namespace
