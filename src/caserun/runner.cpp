#include "caserun/runner.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "caserun/colour.h"
#include "caserun/interruption_handler.h"
#include "caserun/options.h"
#include "caserun/output.h"
#include "caserun/reporter.h"
#include "caserun/run_case.h"
#include "caserun/selection.h"
#include "caserun/shuffle.h"
#include "support/system_error.h"

namespace caserun {
namespace {

constexpr int kCasesFailed = 101;
constexpr int kBadCommandLine = 2;
constexpr int kReportNotWritten = 1;
constexpr int kCannotRun = 1;
constexpr int kNoCaseRan = 4;  // as nextest's --no-tests=fail

std::string program_name(std::span<const char* const> argv) {
  if (argv.empty() || argv.front() == nullptr) return "caserun";
  return std::filesystem::path(argv.front()).filename().string();
}

// The terse listing is read line by line by programs (nextest among them), which take every line
// for a case, so it has no closing count.
std::string listing(std::span<const Case> selected, Format format) {
  if (format == Format::json) return json_listing(selected);
  std::string text;
  for (const Case& entry : selected) text += std::string(entry.name) + ": test\n";
  if (format == Format::terse) return text;
  const std::size_t count = selected.size();
  return text + "\n" + std::to_string(count) + (count == 1 ? " test" : " tests") +
         ", 0 benchmarks\n";
}

// No more threads than cases can do work at once: a thread more would only wait, and take from a
// process limit (a container's pids.max) what the cases' own processes need.
unsigned thread_count(const Options& options, const RunnerSettings& settings) {
  const unsigned asked = options.test_threads.value_or(default_thread_count());
  return settings.cases_at_once ? std::min(asked, *settings.cases_at_once) : asked;
}

ReportStyle report_style(const Options& options) {
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  return ReportStyle{
      .colour = wants_colour(options.color, terminal, std::getenv("NO_COLOR"), std::getenv("TERM")),
      .show_output = options.show_output,
      .report_time = options.report_time,
      .terminal = terminal};
}

using Clock = std::chrono::steady_clock;

struct RunningCase {
  std::string_view name;
  Clock::time_point notice_due;
  bool noticed = false;
};

// What the workers share while the selected cases run. Each result has its own slot, written by
// the one worker that ran the case and read only after every worker has been joined.
struct Execution {
  std::span<const Case> cases;
  std::vector<std::size_t> runnable;  // indices into `cases`, in the order they are taken
  std::vector<CaseResult> results;    // one per entry of `cases`
  std::atomic<std::size_t> next_runnable{0};
  std::mutex reporter_mutex;
  Reporter* reporter = nullptr;
  CaseOutput::Mode mode = CaseOutput::Mode::capture;
  std::chrono::milliseconds long_running_notice{};

  // The cases running now, and how many have finished; the watcher waits on their changes.
  std::mutex running_mutex;
  std::condition_variable running_changed;
  std::vector<RunningCase> running;
  std::size_t finished = 0;
};

void report_start(Execution& execution, std::string_view name) {
  {
    const std::scoped_lock lock(execution.reporter_mutex);
    execution.reporter->case_started(name);
  }
  const std::scoped_lock lock(execution.running_mutex);
  execution.running.push_back(
      {.name = name, .notice_due = Clock::now() + execution.long_running_notice});
}

// The case's own work started at `start` (case_clock.h): its notice is due a notice's time later.
// While it waits for its turn (no start), none is due.
void restart_notice(Execution& execution, std::string_view name,
                    std::optional<Clock::time_point> start) {
  {
    const std::scoped_lock lock(execution.running_mutex);
    for (RunningCase& running : execution.running) {
      if (running.name != name) continue;
      running.notice_due =
          start ? *start + execution.long_running_notice : Clock::time_point::max();
    }
  }
  execution.running_changed.notify_one();
}

// The case is no longer running; it counts as finished for the watcher.
void mark_finished(Execution& execution, std::string_view name) noexcept {
  {
    const std::scoped_lock lock(execution.running_mutex);
    std::erase_if(execution.running,
                  [&](const RunningCase& running) { return running.name == name; });
    ++execution.finished;
  }
  execution.running_changed.notify_one();
}

// A case whose result could not be made or reported for want of memory has failed with a report
// short enough to need no memory of its own; its frame has been released on the way here.
void record_out_of_memory(Execution& execution, std::size_t index) noexcept {
  CaseResult& result = execution.results[index];
  result.name = execution.cases[index].name;
  result.kind = execution.cases[index].kind;
  result.verdict = Verdict::failed;
  result.output.clear();
  result.failure = "out of memory";
  try {
    const std::scoped_lock lock(execution.reporter_mutex);
    execution.reporter->case_finished(result);
  } catch (const std::bad_alloc&) {  // NOLINT(bugprone-empty-catch): the summary counts it
  }
}

void work(Execution& execution) {
  for (;;) {
    const std::size_t slot = execution.next_runnable.fetch_add(1);
    if (slot >= execution.runnable.size()) return;
    const std::size_t index = execution.runnable[slot];
    const Case& entry = execution.cases[index];
    // Short of memory (ulimit -v), the case fails and the run goes on: what held the memory has
    // been let go on the way out.
    bool finished = false;
    try {
      report_start(execution, entry.name);
      CaseResult result = run_case(entry, execution.mode,
                                   [&execution, &entry](std::optional<Clock::time_point> start) {
                                     restart_notice(execution, entry.name, start);
                                   });
      // The case leaves the running list before its result is reported, so a notice about it
      // never follows its result.
      mark_finished(execution, entry.name);
      finished = true;
      {
        const std::scoped_lock lock(execution.reporter_mutex);
        execution.reporter->case_finished(result);
      }
      execution.results[index] = std::move(result);
    } catch (const std::bad_alloc&) {
      if (!finished) mark_finished(execution, entry.name);
      record_out_of_memory(execution, index);
    }
  }
}

// Until every runnable case has finished: names each case once when it has been running for the
// notice's time. Lock order: running_mutex, then reporter_mutex; the workers never hold both.
void watch(Execution& execution) {
  std::unique_lock lock(execution.running_mutex);
  while (execution.finished < execution.runnable.size()) {
    const Clock::time_point now = Clock::now();
    Clock::time_point wake = now + execution.long_running_notice;
    for (RunningCase& running : execution.running) {
      if (running.noticed) continue;
      if (running.notice_due > now) {
        wake = std::min(wake, running.notice_due);
        continue;
      }
      running.noticed = true;
      const std::scoped_lock report_lock(execution.reporter_mutex);
      execution.reporter->case_running_long(running.name);
    }
    execution.running_changed.wait_until(lock, wake);
  }
}

Summary summarize(std::span<const CaseResult> results, std::size_t filtered_out, double seconds) {
  Summary summary{.filtered_out = filtered_out, .seconds = seconds};
  for (const CaseResult& result : results) {
    switch (result.verdict) {
      case Verdict::passed:
        ++summary.passed;
        break;
      case Verdict::failed:
        ++summary.failed;
        break;
      case Verdict::ignored:
        ++summary.ignored;
        break;
    }
  }
  return summary;
}

// Up to `wanted` workers, each running cases until none is left. When the system refuses a thread
// (a process limit, no memory for its stack) the run goes on with those already started, or on
// the main thread when none is, and says so on standard error.
std::vector<std::jthread> start_workers(Execution& execution, std::size_t wanted,
                                        std::string_view program) {
  std::vector<std::jthread> threads;
  threads.reserve(wanted);
  for (std::size_t i = 0; i < wanted; ++i) {
    try {
      threads.emplace_back(work, std::ref(execution));
    } catch (const std::system_error& error) {
      const std::string how = threads.empty() ? "one at a time on the main thread"
                                              : std::to_string(threads.size()) + " at a time";
      write_console(Console::standard_error, std::string(program) +
                                                 ": cannot start a worker thread: " +
                                                 support::describe_errno(error.code().value()) +
                                                 "; the cases run " + how + "\n");
      break;
    }
  }
  return threads;
}

Summary execute(const Selection& selection, const Options& options,
                std::optional<std::uint64_t> shuffle_seed, const RunnerSettings& settings,
                std::string_view program, Reporter& reporter) {
  const auto start = Clock::now();
  Execution execution;
  execution.cases = selection.selected;
  execution.results.resize(selection.selected.size());
  execution.reporter = &reporter;
  execution.mode = options.nocapture ? CaseOutput::Mode::pass_through : CaseOutput::Mode::capture;
  execution.long_running_notice = settings.long_running_notice;

  reporter.suite_started(selection.selected.size(), shuffle_seed);
  for (std::size_t index = 0; index < selection.selected.size(); ++index) {
    const Case& entry = selection.selected[index];
    if (runs(entry, options.ignored)) {
      execution.runnable.push_back(index);
      continue;
    }
    execution.results[index] = ignored_result(entry);
    reporter.case_started(entry.name);
    reporter.case_finished(execution.results[index]);
  }
  if (shuffle_seed) shuffle_in_place(execution.runnable, *shuffle_seed);

  {
    const std::size_t wanted =
        std::min<std::size_t>(thread_count(options, settings), execution.runnable.size());
    std::vector<std::jthread> threads = start_workers(execution, wanted, program);
    // Without a worker the main thread runs the cases itself, and nothing watches them.
    if (threads.empty()) work(execution);
    watch(execution);
  }

  const std::chrono::duration<double> elapsed = Clock::now() - start;
  const Summary summary = summarize(execution.results, selection.filtered_out, elapsed.count());
  reporter.suite_finished(execution.results, summary);
  return summary;
}

// The exit status of a run that would have ended with `status`: a report that could not be
// written is no success, whatever the cases did. A reader that went away (`| head`) took what it
// wanted, so that one is not worth a word.
int delivered(std::string_view program, int status) {
  const int error = console_error(Console::standard_output);
  if (error == 0) return status;
  if (error == EPIPE) return kReportNotWritten;
  write_console(Console::standard_error,
                std::string(program) +
                    ": cannot write to standard output: " + support::describe_errno(error) + "\n");
  return kReportNotWritten;
}

int run_with_options(std::span<const Case> cases, std::string_view program, const Options& options,
                     const RunnerSettings& settings) {
  if (options.help) {
    write_console(Console::standard_output, help_text(program));
    return 0;
  }

  std::vector<Case> sorted(cases.begin(), cases.end());
  std::ranges::stable_sort(sorted, {}, &Case::name);
  const Selection selection = select_cases(sorted, options);
  if (options.list) {
    write_console(Console::standard_output, listing(selection.selected, options.format));
    return 0;
  }

  if (settings.prepare_run != nullptr) {
    if (const support::Status prepared = settings.prepare_run(); !prepared) {
      write_console(Console::standard_error,
                    std::string(program) + ": " + prepared.message() + "\n");
      return kCannotRun;
    }
  }

  std::optional<std::uint64_t> shuffle_seed;
  if (options.shuffle) shuffle_seed = options.shuffle_seed.value_or(fresh_seed());
  const auto reporter = make_reporter(options.format, program, report_style(options));
  // Before any worker starts, so that every thread has the signals blocked.
  const auto handler = InterruptionHandler::start();
  if (!handler) {
    write_console(Console::standard_error,
                  std::string(program) + ": cannot start the thread that handles interruption: " +
                      handler.message() + "; a signal ends the run without cleaning up\n");
  }
  const Summary summary = execute(selection, options, shuffle_seed, settings, program, *reporter);
  // Counted from what ran, not from what was selected: a run whose selection went wrong fails too.
  if (options.no_tests == NoTests::fail && summary.passed + summary.failed == 0) {
    write_console(Console::standard_error,
                  std::string(program) + ": no case ran (--no-tests fail)\n");
    return kNoCaseRan;
  }
  return summary.failed == 0 ? 0 : kCasesFailed;
}

}  // namespace

unsigned default_thread_count() {
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    return std::max(1, CPU_COUNT(&allowed));
  }
  return std::max(1U, std::thread::hardware_concurrency());
}

int run(std::span<const Case> cases, int argc, const char* const* argv,
        const RunnerSettings& settings) {
  std::signal(SIGPIPE, SIG_IGN);
  hold_standard_streams();

  const std::span<const char* const> arguments(argv, argc > 0 ? static_cast<std::size_t>(argc) : 0);
  const std::string program = program_name(arguments);
  const auto options = parse_options(arguments.empty() ? arguments : arguments.subspan(1));
  if (!options) {
    write_console(Console::standard_error, "error: " + options.message() + "\n" +
                                               usage_line(program) + "Try '" + program +
                                               " --help' for the options.\n");
    return kBadCommandLine;
  }
  // Short of memory outside any case (the report, the threads), the run has no verdict to give.
  try {
    return delivered(program, run_with_options(cases, program, *options, settings));
  } catch (const std::bad_alloc&) {
    write_console(Console::standard_error, program);
    write_console(Console::standard_error, ": out of memory\n");
    return kCannotRun;
  }
}

}  // namespace caserun
