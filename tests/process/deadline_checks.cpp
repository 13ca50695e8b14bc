// The deadline of a run, and what the run leaves of its child: a child that never exits and
// processes it left holding its pipes, in its process group or out of it, are ended at the
// deadline; a run that ends on its own is not reported as cut short, and ends what remains of
// the child's group. Every process ended is gone afterwards, reaped.
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "probe.h"
#include "process/subreaper.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Before main, as the suite does before its workers start: a process that leaves the probe's
// session is orphaned to this one, where the run can find it.
const bool kSubreaper = process::become_child_subreaper().ok();

constexpr auto kShort = seconds(1);
// Far above any run here: a run that is reported cut short by it did not end on its own.
constexpr auto kLong = seconds(30);

struct Row {
  std::string_view label;
  std::vector<std::string> probe;  // mode and arguments
  std::optional<std::string> payload;
  milliseconds deadline;
  std::optional<process::Overrun> overrun;
  process::ExitStatus status;
  std::string_view first_word;  // of standard output, which then names a process by number
};

// The number after `word` in "word PID\n", the whole of the output.
std::optional<pid_t> named_process(std::string_view output, std::string_view word) {
  if (!output.starts_with(word) || !output.ends_with('\n')) return std::nullopt;
  const std::string_view number = output.substr(word.size() + 1, output.size() - word.size() - 2);
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), pid);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return pid;
}

// Gone means reaped as well: a zombie still answers.
bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

std::string shown(const std::optional<process::Overrun>& overrun) {
  if (!overrun) return "none";
  return std::string("child exited: ") + (overrun->child_exited ? "yes" : "no") +
         ", output open: " + (overrun->output_open ? "yes" : "no") +
         ", error open: " + (overrun->error_open ? "yes" : "no");
}

CASERUN_CASE("process::deadline_ends_the_child_and_what_it_left_behind") {
  CHECK(kSubreaper);
  const std::vector<Row> rows = {
      {"never exits, its 16 MiB payload unread",
       {"hang"},
       std::string(std::size_t{16} << 20, 'p'),
       kShort,
       process::Overrun{.child_exited = false, .output_open = true, .error_open = true},
       process::ExitStatus::killed_by(SIGKILL),
       "hanging"},
      {"leaves a process holding its pipes",
       {"leave-holder"},
       std::nullopt,
       kShort,
       process::Overrun{.child_exited = true, .output_open = true, .error_open = true},
       process::ExitStatus::exited(0),
       "holder"},
      {"leaves a process that left its session and holds its pipes",
       {"escape"},
       std::nullopt,
       kShort,
       process::Overrun{.child_exited = true, .output_open = true, .error_open = true},
       process::ExitStatus::exited(0),
       "escapee"},
      {"leaves a process that closed its streams",
       {"detach"},
       std::nullopt,
       kLong,
       std::nullopt,
       process::ExitStatus::exited(0),
       "detached"},
  };
  for (const Row& row : rows) {
    auto command = process_checks::probe(row.probe.front());
    for (std::size_t i = 1; i < row.probe.size(); ++i) command.arg(row.probe[i]);
    if (row.payload) command.payload(*row.payload);
    command.deadline(row.deadline);
    const auto output = caserun::require_ok(command.run(), row.label);
    CHECK_EQ(shown(output.overrun), shown(row.overrun), std::string(row.label) + ": overrun");
    CHECK_EQ(output.status, row.status, std::string(row.label) + ": status");
    const auto pid = named_process(output.standard_output, row.first_word);
    CHECK_MSG(pid.has_value(), std::string(row.label) + ": standard output " +
                                   caserun::debug_form(output.standard_output));
    CHECK_MSG(gone(*pid), std::string(row.label) + ": process " + std::to_string(*pid) +
                              " is still there after the run");
  }
}

// Not timed: a child that is done at once must not be reported cut short by a far deadline.
CASERUN_CASE("process::run_that_ends_on_its_own_is_not_cut_short") {
  auto command = process_checks::probe("exit");
  command.arg("0").deadline(kLong);
  const auto output = caserun::require_ok(command.run());
  CHECK_EQ(shown(output.overrun), std::string("none"), "overrun");
  CHECK_EQ(output.status, process::ExitStatus::exited(0), "exit");
}

}  // namespace
