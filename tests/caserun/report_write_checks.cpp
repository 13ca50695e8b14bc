// A report that cannot be written is no success: standard output on a full device, on a pipe whose
// reader has gone, or closed makes the run say so on standard error and exit with status 1. A
// non-blocking standard output that is full is waited on, and the report arrives whole.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "support/retry.h"
#include "support/unique_fd.h"

namespace {

struct Ended {
  int exit_code = -1;  // -1 when it did not exit by itself
  std::string errors;  // its standard error
};

struct Pipe {
  support::UniqueFd read_end;
  support::UniqueFd write_end;
};

Pipe make_pipe() {
  std::array<int, 2> ends{};
  CHECK_MSG(::pipe2(ends.data(), O_CLOEXEC) == 0, "pipe2 failed");
  return {support::UniqueFd(ends[0]), support::UniqueFd(ends[1])};
}

std::string read_to_end(int fd) {
  std::string bytes;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t count =
        support::retry_on_eintr([&] { return ::read(fd, buffer.data(), buffer.size()); });
    if (count <= 0) return bytes;
    bytes.append(buffer.data(), static_cast<std::size_t>(count));
  }
}

// Runs caserun_demo with `arguments`, standard input on /dev/null, standard error read here and
// standard output on `output` (none: closed). process::Command puts every stream on a pipe of its
// own, which is just what these checks must not have.
Ended run_demo_writing_to(const std::vector<std::string>& arguments, std::optional<int> output) {
  const std::string program =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "caserun_demo").string();
  Pipe errors = make_pipe();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (output) {
    posix_spawn_file_actions_adddup2(&actions, *output, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
  }
  posix_spawn_file_actions_adddup2(&actions, errors.write_end.get(), STDERR_FILENO);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int failure = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  CHECK_MSG(failure == 0, "cannot start " + program);
  errors.write_end.reset();
  Ended ended;
  ended.errors = read_to_end(errors.read_end.get());
  int status = 0;
  support::retry_on_eintr([&] { return ::waitpid(pid, &status, 0); });
  if (WIFEXITED(status)) ended.exit_code = WEXITSTATUS(status);
  return ended;
}

// One passing case: without the failed write the run would exit 0.
const std::vector<std::string> kOnePassingCase = {"--format", "junit", "--exact", "demo::passes"};

// `reason` is what the runner says on standard error; none for a reader that went away.
void check_refused(std::string_view label, const Ended& ended, std::string_view reason) {
  const std::string expected =
      reason.empty()
          ? ""
          : "caserun_demo: cannot write to standard output: " + std::string(reason) + "\n";
  CHECK_EQ(ended.exit_code, 1,
           std::string(label) + ": exit status; standard error: " + ended.errors);
  CHECK_EQ(ended.errors, expected, std::string(label) + ": standard error");
}

}  // namespace

CASERUN_CASE("report_write::a_full_device_fails_the_run") {
  const support::UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  CHECK(full.valid());
  check_refused("/dev/full", run_demo_writing_to(kOnePassingCase, full.get()),
                "No space left on device");
}

CASERUN_CASE("report_write::a_pipe_without_reader_fails_the_run_quietly") {
  Pipe pipe = make_pipe();
  pipe.read_end.reset();
  check_refused("closed pipe", run_demo_writing_to(kOnePassingCase, pipe.write_end.get()), "");
}

CASERUN_CASE("report_write::a_closed_standard_output_fails_the_run") {
  check_refused("closed standard output", run_demo_writing_to(kOnePassingCase, std::nullopt),
                "Bad file descriptor");
}

// The pipe holds one page, less than the JUnit document of the demo:: cases; its reader starts
// only once the runner has met a full pipe.
CASERUN_CASE("report_write::a_full_non_blocking_pipe_is_waited_on") {
  Pipe pipe = make_pipe();
  CHECK(::fcntl(pipe.write_end.get(), F_SETPIPE_SZ, 4096) >= 4096);
  const int flags = ::fcntl(pipe.write_end.get(), F_GETFL);
  CHECK(::fcntl(pipe.write_end.get(), F_SETFL, flags | O_NONBLOCK) == 0);
  std::string report;
  std::jthread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    report = read_to_end(pipe.read_end.get());
  });
  const Ended ended = run_demo_writing_to({"--format", "junit", "demo::"}, pipe.write_end.get());
  pipe.write_end.reset();
  reader.join();
  CHECK_EQ(ended.exit_code, 101, "exit status; standard error: " + ended.errors);
  CHECK_EQ(ended.errors, std::string(), "standard error");
  CHECK_MSG(report.size() > 4096 && report.ends_with("</testsuites>\n"),
            "the report did not arrive whole: " + std::to_string(report.size()) +
                " bytes, ending in:\n" +
                report.substr(report.size() - std::min<std::size_t>(report.size(), 80)));
}
