// The suite (version_changelog, with the murl next to it) run as CI machines run it: under a pids
// limit, killed by SIGKILL at a deadline as CTest's TIMEOUT kills a test, on a terminal, short of
// descriptors, and with more threads asked for than its cases can use.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "caserun/check.h"
#include "caserun/output.h"
#include "caserun/registry.h"
#include "caserun/temp_dir.h"
#include "demo_run.h"
#include "process/command.h"
#include "support/whole_file.h"

namespace {

using caserun_checks::joined;
using caserun_checks::run_command;
using caserun_checks::sibling_command;

// The one case that reads a fixture from the source tree, which these runs are not in.
const std::vector<std::string> kAnywhere = {"-q", "--skip",
                                            "block_reason_matches_reference_invariants"};

// A tool that runs far longer than any check waits for it.
constexpr std::string_view kSlowTool = "/usr/bin/python3 -c __import__('time').sleep(60)";

std::string sibling_path(std::string_view executable) {
  return sibling_command(executable, {}).program();
}

// `program` with `arguments`, then the suite with the murl next to it, its sandboxes in `tmp`.
process::Command suite_under(const std::vector<std::string>& program,
                             const std::vector<std::string>& arguments,
                             const std::filesystem::path& tmp) {
  process::Command command(program.empty() ? sibling_path("version_changelog") : program.front());
  for (std::size_t i = 1; i < program.size(); ++i) command.arg(program[i]);
  if (!program.empty()) command.arg(sibling_path("version_changelog"));
  for (const std::string& argument : arguments) command.arg(argument);
  return command.env("BIN_EXE_murl", sibling_path("murl"))
      .env("TMPDIR", tmp.string())
      .env_remove(MURL_RUNNER_VARIABLE)
      .env_remove("VERSION_CHANGELOG_TOOL_TIMEOUT")
      .deadline(std::chrono::minutes(2));
}

std::vector<std::string> entries_of(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

std::string report_of(const process::RunOutput& output) {
  return "exit " + process::debug_form(output.status) + "\nstandard output:\n" +
         output.standard_output + "\nstandard error:\n" + output.standard_error;
}

caserun::TempDir fresh_directory() {
  return caserun::require_ok(caserun::TempDir::create("caserun-suite-check-"));
}

// A number no process runs as, for a user of its own whose process count is the suite's alone.
uid_t unused_uid() {
  for (uid_t uid = 64999; uid > 60000; --uid) {
    bool used = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      struct stat status {};
      if (::stat(entry.path().c_str(), &status) == 0 && status.st_uid == uid) used = true;
    }
    if (!used) return uid;
  }
  caserun::fail("no unused uid from 60001 to 64999");
}

}  // namespace

// ThreadSanitizer's runtime starts a thread of its own in each process it watches; this build's
// suite is built as these checks are.
#if defined(__SANITIZE_THREAD__)
constexpr std::size_t kRuntimeThreads = 1;
#else
constexpr std::size_t kRuntimeThreads = 0;
#endif

// The suite's cases all take ENV_LOCK: one can work at a time, so the run starts one worker
// (and the thread that handles interruption), however many CPUs there are or threads are asked.
CASERUN_CASE("suite::a_run_starts_no_more_threads_than_can_work_at_once") {
  for (const std::vector<std::string>& threads :
       std::vector<std::vector<std::string>>{{}, {"--test-threads", "8"}}) {
    const auto tmp = fresh_directory();
    const auto trace = tmp.path() / "trace";
    std::vector<std::string> arguments = kAnywhere;
    arguments.insert(arguments.end(), threads.begin(), threads.end());
    const auto output = run_command(suite_under({"strace", "-f", "-qq", "-e", "trace=clone,clone3",
                                                 "-e", "signal=none", "-o", trace.string()},
                                                arguments, tmp.path())
                                        .env("ASAN_OPTIONS", "detect_leaks=0"));
    CHECK_MSG(output.status.success(), report_of(output));
    const std::string traced = caserun::require_ok(support::read_file(trace));
    const std::size_t started = caserun_checks::occurrences(traced, "CLONE_THREAD");
    CHECK_MSG(started <= 2 + kRuntimeThreads,
              std::to_string(started) + " threads started with" + joined(threads) + ":\n" + traced);
  }
}

// A user of its own, so that its process limit (ulimit -u) counts the suite's threads and
// processes alone, as a container's pids.max does. Only root can run as another user.
CASERUN_CASE("suite::a_pids_limit_of_8_12_or_16_fails_no_case") {
  if (::geteuid() != 0) {
    caserun::out() << "not root: the pids limit needs a user of its own; the thread count "
                      "check stands for it\n";
    return;
  }
  const auto copy = fresh_directory();
  ::chmod(copy.path().c_str(), 0755);
  for (const std::string executable : {"version_changelog", "murl"}) {
    std::filesystem::copy_file(sibling_path(executable), copy.path() / executable);
  }
  const auto tmp = copy.path() / "tmp";
  std::filesystem::create_directory(tmp);
  ::chmod(tmp.c_str(), 01777);
  const std::string uid = std::to_string(unused_uid());
  for (const std::string limit : {"8", "12", "16"}) {
    process::Command command("prlimit");
    command.arg(std::string("--nproc=").append(limit).append(":").append(limit))
        .arg("setpriv")
        .arg("--reuid=" + uid)
        .arg("--regid=" + uid)
        .arg("--clear-groups")
        .arg((copy.path() / "version_changelog").string());
    for (const std::string& argument : kAnywhere) command.arg(argument);
    const auto output = run_command(command.env("BIN_EXE_murl", (copy.path() / "murl").string())
                                        .env("TMPDIR", tmp.string())
                                        .env_remove(MURL_RUNNER_VARIABLE)
                                        .deadline(std::chrono::minutes(2)));
    CHECK_MSG(output.status.success(),
              "under a limit of " + limit + " processes: " + report_of(output));
    CHECK_EQ(output.standard_error, std::string(), "standard error at " + limit);
  }
}

// SIGKILL at a deadline, as CTest's TIMEOUT ends a test, while a case waits for its tool: the
// case's sandbox stays, and the next run removes it, so that killed runs leave at most one.
CASERUN_CASE("suite::a_run_removes_the_sandbox_a_killed_run_left") {
  const auto tmp = fresh_directory();
  for (int run = 1; run <= 3; ++run) {
    const auto killed =
        run_command(suite_under({}, {"--exact", "sentinel_equal_no_emit"}, tmp.path())
                        .env(MURL_RUNNER_VARIABLE, std::string(kSlowTool))
                        .deadline(std::chrono::milliseconds(1500)));
    CHECK_MSG(killed.status.signal() == SIGKILL,
              "run " + std::to_string(run) + ": " + report_of(killed));
    const auto left = entries_of(tmp.path());
    CHECK_MSG(left.size() == 1, "after killed run " + std::to_string(run) + ":" + joined(left));
  }
  const auto clean =
      run_command(suite_under({}, {"--exact", "sentinel_equal_no_emit"}, tmp.path()));
  CHECK_MSG(clean.status.success(), report_of(clean));
  CHECK_MSG(entries_of(tmp.path()).empty(),
            "after a run that ended:" + joined(entries_of(tmp.path())));
}

// The suite's process is the session leader of a pseudo-terminal, in its foreground: a tool that
// reads the terminal is not stopped (SIGTTIN) but fails, and says why in the case's output.
CASERUN_CASE("suite::a_tool_that_asks_for_the_terminal_fails_its_case_instead_of_stopping") {
  const auto tmp = fresh_directory();
  const std::string in_terminal =
      "import os, pty, sys\n"
      "pid, fd = pty.fork()\n"
      "if pid == 0: os.execv(sys.argv[1], sys.argv[1:])\n"
      "while True:\n"
      "    try: data = os.read(fd, 4096)\n"
      "    except OSError: break\n"
      "    if not data: break\n"
      "    sys.stdout.buffer.write(data)\n"
      "sys.exit(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))\n";
  const auto output =
      run_command(suite_under({"/usr/bin/python3", "-c", in_terminal},
                              {"--exact", "sentinel_equal_no_emit"}, tmp.path())
                      .env(MURL_RUNNER_VARIABLE, "/usr/bin/python3 -c open('/dev/tty').read()")
                      // A stopped tool is ended far later, with another report.
                      .env("VERSION_CHANGELOG_TOOL_TIMEOUT", "20"));
  CHECK_EQ(output.status.code(), 101, report_of(output));
  CHECK_MSG(output.standard_output.contains("No such device or address: '/dev/tty'") &&
                !output.standard_output.contains("within the deadline"),
            report_of(output));
}

// Every case fails for want of descriptors, but what each made is removed.
CASERUN_CASE("suite::sandboxes_are_removed_with_the_descriptors_the_suite_has") {
  struct Row {
    int limit;
    int inherited;  // descriptors open, 0, 1 and 2 among them, when the suite starts
  };
  // The last: 1,018 inherited besides the standard streams, under a limit of 1,024.
  for (const Row row : {Row{5, 3}, Row{7, 3}, Row{1024, 1021}}) {
    const auto tmp = fresh_directory();
    const std::string limited =
        "import os, resource, sys\n"
        "limit, inherited = int(sys.argv[1]), int(sys.argv[2])\n"
        "resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))\n"
        "for fd in range(3, inherited):\n"
        "    os.dup2(2, fd)\n"
        "os.closerange(inherited, limit)\n"
        "os.execv(sys.argv[3], sys.argv[3:])\n";
    const auto output =
        run_command(suite_under({"/usr/bin/python3", "-c", limited, std::to_string(row.limit),
                                 std::to_string(row.inherited)},
                                kAnywhere, tmp.path()));
    const std::string context = "limit " + std::to_string(row.limit) + ", " +
                                std::to_string(row.inherited) + " inherited: ";
    // A sanitizer's runtime short of descriptors cannot look at memory (it probes it through a
    // pipe) and stops the process over what it could not see: then the suite was killed, as by
    // SIGKILL, and its next run removes what it left.
    if (output.standard_error.contains("<memory cannot be printed>")) {
      caserun::out() << context << "stopped by the sanitizer's runtime, which had no descriptor\n";
      continue;
    }
    CHECK_MSG(!output.standard_error.contains("cannot remove"), context + report_of(output));
    CHECK_MSG(entries_of(tmp.path()).empty(),
              context + "left" + joined(entries_of(tmp.path())) + "\n" + report_of(output));
  }
}

// With more threads asked for than can work, the cases still run one after the other, and each
// case's time is its own: together they take no longer than the run.
CASERUN_CASE("suite::the_cases_times_add_up_to_no_more_than_the_run") {
  const auto tmp = fresh_directory();
  std::vector<std::string> arguments = {"--format", "junit", "--test-threads", "8"};
  arguments.insert(arguments.end(), kAnywhere.begin() + 1, kAnywhere.end());
  const auto output = run_command(suite_under({}, arguments, tmp.path()));
  CHECK_MSG(output.status.success(), report_of(output));
  static const std::regex time_pattern(R"re(<testcase [^>]*time="([0-9.]+)")re");
  static const std::regex suite_time_pattern(R"re(<testsuite [^>]*time="([0-9.]+)")re");
  double cases = 0;
  for (auto match = std::sregex_iterator(output.standard_output.begin(),
                                         output.standard_output.end(), time_pattern);
       match != std::sregex_iterator(); ++match) {
    cases += std::stod((*match)[1]);
  }
  std::smatch suite_time;
  CHECK_MSG(std::regex_search(output.standard_output, suite_time, suite_time_pattern),
            output.standard_output);
  // Each time is rounded to a millisecond, up or down.
  CHECK_MSG(cases <= std::stod(suite_time[1]) + 0.015,
            "cases " + std::to_string(cases) + " s in a run of " + std::string(suite_time[1]) +
                " s:\n" + output.standard_output);
}
