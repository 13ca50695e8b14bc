// The deadline of a run, and what the run leaves of its child: a child that never exits and
// processes it left holding its pipes, in its process group or out of it, are ended at the
// deadline; a run that ends on its own is not reported as cut short, and ends what it left
// running, in the child's group or out of it, holding a pipe or none. Every process ended is gone
// afterwards, reaped, and the run names exactly those it killed, whatever other runs go on at the
// same time; what this process had before the run it leaves alone.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "caserun/temp_dir.h"
#include "probe.h"
#include "process/subreaper.h"
#include "support/retry.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Before main, as the suite does before its workers start: a process that leaves the probe's
// session is orphaned to this one, where the run can find it.
const bool kSubreaper = process::become_child_subreaper().ok();

// A child of this process from before any run, alone with a pipe whose writing end only this
// process holds: it ends when this process does.
pid_t start_bystander() {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[1]);
    const int null = ::open("/dev/null", O_RDWR);
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(null, stream);
    char byte = 0;
    (void)support::retry_on_eintr([&] { return ::read(ends[0], &byte, 1); });
    ::_exit(0);
  }
  ::close(ends[0]);
  return pid;
}

const pid_t kBystander = start_bystander();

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
  std::string_view first_word;      // of standard output, which then names processes by number
  bool named_are_left;              // those are what the child left running, not the child itself
  std::string_view left_name = {};  // the name the run gives each of those; empty: any
};

// The numbers after `word` in "word PID...\n", the whole of the output; none when there are none.
std::optional<std::vector<pid_t>> named_processes(std::string_view output, std::string_view word) {
  if (!output.starts_with(word) || !output.ends_with('\n')) return std::nullopt;
  std::string_view rest = output.substr(word.size(), output.size() - word.size() - 1);
  std::vector<pid_t> pids;
  while (rest.starts_with(' ')) {
    rest.remove_prefix(1);
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (error != std::errc()) return std::nullopt;
    pids.push_back(pid);
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  }
  if (!rest.empty() || pids.empty()) return std::nullopt;
  return pids;
}

std::vector<pid_t> sorted(std::vector<pid_t> pids) {
  std::ranges::sort(pids);
  return pids;
}

// The numbers of the processes the run says it killed.
std::vector<pid_t> left_pids(const process::RunOutput& output) {
  std::vector<pid_t> pids;
  for (const process::EndedProcess& process : output.left_running) pids.push_back(process.pid);
  return pids;
}

std::string shown(const std::vector<pid_t>& pids) {
  std::string text = "[";
  for (const pid_t pid : pids) text += (text.size() > 1 ? ", " : "") + std::to_string(pid);
  return text + "]";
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
       "hanging",
       false},
      {"leaves a process holding its pipes",
       {"leave-holder"},
       std::nullopt,
       kShort,
       process::Overrun{.child_exited = true, .output_open = true, .error_open = true},
       process::ExitStatus::exited(0),
       "holder",
       true},
      {"leaves a process that left its session and holds its pipes",
       {"escape"},
       std::nullopt,
       kShort,
       process::Overrun{.child_exited = true, .output_open = true, .error_open = true},
       process::ExitStatus::exited(0),
       "escapee",
       true},
      {"leaves a process that closed its streams",
       {"detach"},
       std::nullopt,
       kLong,
       std::nullopt,
       process::ExitStatus::exited(0),
       "detached",
       true},
      {"leaves a process that left its session and holds no pipe",
       {"leave-quietly"},
       std::nullopt,
       kLong,
       std::nullopt,
       process::ExitStatus::exited(0),
       "quiet",
       true},
      // Its first thread a zombie, the process runs on in another: it is killed and named.
      {"leaves a process whose first thread has ended while another runs",
       {"leave-threaded"},
       std::nullopt,
       kLong,
       std::nullopt,
       process::ExitStatus::exited(0),
       "threaded",
       true,
       "process_probe"},
      {"leaves a process whose name holds a line feed and a parenthesis",
       {"leave-renamed"},
       std::nullopt,
       kLong,
       std::nullopt,
       process::ExitStatus::exited(0),
       "renamed",
       true,
       "a\nb)"},
      // Found level by level they come as first, second, then the first's child: the report
      // gives them by number.
      {"leaves two processes outside its session, the first with a child",
       {"leave-tree"},
       std::nullopt,
       kLong,
       std::nullopt,
       process::ExitStatus::exited(0),
       "tree",
       true},
      // A zombie is reaped, not named as killed.
      {"leaves a process in its group that has ended, unreaped",
       {"leave-ended"},
       std::nullopt,
       kLong,
       std::nullopt,
       process::ExitStatus::exited(0),
       "ended",
       false},
      // Below a process killed, one that has ended is not named either.
      {"leaves a process outside its session with a child ended, unreaped",
       {"leave-holding"},
       std::nullopt,
       kLong,
       std::nullopt,
       process::ExitStatus::exited(0),
       "holding",
       true},
      {"leaves a process outside its session whose child holds its pipes",
       {"leave-via-child"},
       std::nullopt,
       kShort,
       process::Overrun{.child_exited = true, .output_open = true, .error_open = true},
       process::ExitStatus::exited(0),
       "departed",
       true},
  };
  for (const Row& row : rows) {
    auto command = process_checks::probe(row.probe.front());
    for (std::size_t i = 1; i < row.probe.size(); ++i) command.arg(row.probe[i]);
    if (row.payload) command.payload(*row.payload);
    command.deadline(row.deadline);
    const auto output = caserun::require_ok(command.run(), row.label);
    CHECK_EQ(shown(output.overrun), shown(row.overrun), std::string(row.label) + ": overrun");
    CHECK_EQ(output.status, row.status, std::string(row.label) + ": status");
    const auto pids = named_processes(output.standard_output, row.first_word);
    CHECK_MSG(pids.has_value(), std::string(row.label) + ": standard output " +
                                    caserun::debug_form(output.standard_output));
    for (const pid_t pid : *pids) {
      CHECK_MSG(gone(pid), std::string(row.label) + ": process " + std::to_string(pid) +
                               " is still there after the run");
    }
    CHECK_EQ(shown(left_pids(output)),
             shown(row.named_are_left ? sorted(*pids) : std::vector<pid_t>{}),
             std::string(row.label) + ": the processes named as killed");
    if (row.left_name.empty()) continue;
    for (const process::EndedProcess& left : output.left_running) {
      CHECK_EQ(left.name, std::string(row.left_name), std::string(row.label) + ": its name");
    }
  }
}

// What a run leaves where only one of the /proc walks finds it: outside a child subreaper, a
// process in the child's group, found among every process's group; in a child subreaper whose
// first thread has ended, one that came to its second, listed among that thread's children only.
CASERUN_CASE("process::what_only_a_walk_of_proc_finds_is_named") {
  struct Walk {
    std::string_view runner;  // the probe's mode that makes the run
    std::string_view left;    // the probe's mode that the run runs
    std::string_view first_word;
  };
  const std::vector<Walk> walks = {
      {"run-alone", "detach", "detached"},
      {"run-threaded", "leave-quietly", "quiet"},
  };
  for (const Walk& row : walks) {
    const std::string label = std::string(row.runner) + " " + std::string(row.left);
    auto command = process_checks::probe(std::string(row.runner));
    const auto output =
        caserun::require_ok(command.arg(std::string(row.left)).deadline(kLong).run(), label);
    CHECK_EQ(output.status, process::ExitStatus::exited(0), label + ": exit");
    const std::string_view text = output.standard_output;
    const std::size_t line_end = text.find('\n');
    const auto left = named_processes(text.substr(0, line_end + 1), row.first_word);
    const auto killed = line_end == std::string_view::npos
                            ? std::nullopt
                            : named_processes(text.substr(line_end + 1), "killed");
    CHECK_MSG(left && killed,
              label + ": standard output " + caserun::debug_form(output.standard_output));
    CHECK_EQ(shown(*killed), shown(*left), label + ": the processes named as killed");
    CHECK_EQ(shown(left_pids(output)), shown(std::vector<pid_t>{}),
             label + ": what reached this process");
    CHECK_MSG(gone(left->front()), label + ": process " + std::to_string(left->front()) +
                                       " is still there after the run");
  }
}

// This process's child from before any run, as a shell's background job is the child of the suite
// the shell became (`sleep 300 & exec suite`), and as the `tee` of `exec > >(tee log)` is.
CASERUN_CASE("process::a_run_leaves_alone_what_this_process_had_before_it") {
  CHECK(kSubreaper);
  CHECK_MSG(kBystander > 0, "the child from before the runs could not be started");
  auto command = process_checks::probe("leave-quietly");
  const auto output = caserun::require_ok(command.deadline(kLong).run());
  const auto pids = named_processes(output.standard_output, "quiet");
  CHECK_MSG(pids.has_value(), "standard output " + caserun::debug_form(output.standard_output));
  CHECK_EQ(shown(left_pids(output)), shown(*pids), "the processes named as killed");
  // Neither killed nor reaped by the run: this process's child, running.
  CHECK_EQ(::waitpid(kBystander, nullptr, WNOHANG), pid_t{0}, "the child from before the run");
}

// Runs on several threads at once, each leaving a process running: a run is told of what it left,
// never of another run's.
CASERUN_CASE("process::runs_at_once_each_end_what_they_left") {
  CHECK(kSubreaper);
  constexpr int kThreads = 4;
  constexpr int kRunsEach = 5;
  std::array<std::string, kThreads> problems;
  {
    std::vector<std::jthread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&problems, t] {
        const bool quiet = t % 2 == 0;
        for (int i = 0; i < kRunsEach && problems[t].empty(); ++i) {
          auto command = process_checks::probe(quiet ? "leave-quietly" : "detach");
          const auto output = command.deadline(kLong).run();
          if (!output) {
            problems[t] = output.message();
            continue;
          }
          const auto pids = named_processes(output->standard_output, quiet ? "quiet" : "detached");
          if (!pids || left_pids(*output) != *pids || !gone(pids->front())) {
            problems[t] = "standard output " + caserun::debug_form(output->standard_output) +
                          ", killed " + shown(left_pids(*output));
          }
        }
      });
    }
  }
  for (int t = 0; t < kThreads; ++t) {
    CHECK_MSG(problems[t].empty(), "thread " + std::to_string(t) + ": " + problems[t]);
  }
}

// The line of the report: a wrapper that starts a process in a session of its own, holding no
// pipe, and then execs the tool, which exits at once. The wrapper waits for the marker that the
// process leaves once it is in its own session: still in the tool's process group, it would be
// ended with the group.
CASERUN_CASE("process::what_a_wrapper_leaves_outside_its_session_is_ended") {
  CHECK(kSubreaper);
  const caserun::TempDir markers = caserun::require_ok(caserun::TempDir::create("wrapper-"));
  process::Command command("/bin/sh");
  command.arg("-c")
      .arg(R"(setsid sh -c ': > "$0"; exec sleep 1006' "$1" </dev/null >/dev/null 2>&1 & )"
           R"(while [ ! -e "$1" ]; do sleep 0.01; done; echo "left $!"; exec "$0" exit 0)")
      .arg(process_checks::probe_path())
      .arg((markers.path() / "in-its-own-session").native())
      .deadline(kLong);
  const auto output = caserun::require_ok(command.run());
  CHECK_EQ(shown(output.overrun), std::string("none"), "overrun");
  CHECK_EQ(output.status, process::ExitStatus::exited(0), "exit");
  const auto pids = named_processes(output.standard_output, "left");
  CHECK_MSG(pids && pids->size() == 1,
            "standard output " + caserun::debug_form(output.standard_output));
  CHECK_MSG(gone(pids->front()),
            "process " + std::to_string(pids->front()) + " is still there after the run");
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
