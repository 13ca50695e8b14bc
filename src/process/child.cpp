#include "process/child.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "process/pipe.h"
#include "support/retry.h"
#include "support/system_error.h"

namespace process {
namespace {

// Where the child looks for `program`, in order, as execvp would: the program itself when it
// names a path, else each directory of PATH (the system's default path when unset; an empty entry
// is the working directory). Made before the fork, so that the child allocates nothing.
std::vector<std::string> candidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  if (program.empty()) return {};
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr ? path : "/bin:/usr/bin";
  std::vector<std::string> found;
  for (std::string_view rest = directories;;) {
    const std::size_t end = rest.find(':');
    const std::string_view directory = rest.substr(0, end);
    found.push_back((directory.empty() ? std::string(".") : std::string(directory)) + "/" +
                    program);
    if (end == std::string_view::npos) return found;
    rest.remove_prefix(end + 1);
  }
}

// execve takes char* const[] for historical reasons; it never writes through them.
void append_pointers(std::vector<char*>& array, std::span<const std::string> strings) {
  for (const std::string& text : strings) array.push_back(const_cast<char*>(text.c_str()));
}

// What the child needs, all made before the fork.
struct Launch {
  std::vector<std::string> paths;
  std::vector<char*> argv;
  std::vector<char*> envp;
  pid_t parent;
  std::array<std::pair<int, int>, 3> copies;  // descriptor to copy, and onto which stream
  int report;                                 // where the child writes the errno exec failed with
};

// Tells the parent why the child could not become the program, and ends the child.
[[noreturn]] void fail(const Launch& launch, int error) {
  (void)!::write(launch.report, &error, sizeof error);
  ::_exit(127);
}

// Between vfork and exec, in the child of a process that may have other threads, on its memory:
// system calls only, no allocation, no lock, nothing written but errno. Never returns.
[[noreturn]] void become_the_program(const Launch& launch) {
  // Dies with the thread that started it, so that a SIGKILL of this process, which no handler
  // sees, does not leave it running; a parent already gone by then would never send the signal.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(launch, errno);
  if (::getppid() != launch.parent) ::_exit(127);
  // A session of its own, and so a group of its own: the child and everything it starts can be
  // ended together, and it has no controlling terminal. On this process's terminal, in a group
  // in the background, reading it would stop the child (SIGTTIN) and the run with it; now
  // opening /dev/tty fails (ENXIO) and the child says so.
  if (::setsid() == -1) fail(launch, errno);
  // The parent ignores SIGPIPE and its threads may block signals; exec would keep both.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  if (::sigaction(SIGPIPE, &default_action, nullptr) != 0) fail(launch, errno);
  sigset_t none;
  sigemptyset(&none);
  if (::sigprocmask(SIG_SETMASK, &none, nullptr) != 0) fail(launch, errno);
  // The pipes were made in stream order and descriptors are handed out lowest first, so even with
  // 0, 1 or 2 closed in the parent, no copy overwrites a source still to be copied. A descriptor
  // already in place keeps close-on-exec through dup2, so it is cleared instead.
  for (const auto& [from, to] : launch.copies) {
    const int copied = from == to ? ::fcntl(to, F_SETFD, 0) : ::dup2(from, to);
    if (copied == -1) fail(launch, errno);
  }
  // Everything else is closed: a descriptor opened elsewhere without close-on-exec must not hold
  // a pipe of ours open. The report's end closes on exec.
  if (::close_range(STDERR_FILENO + 1, static_cast<unsigned>(launch.report) - 1, 0) != 0 ||
      ::close_range(static_cast<unsigned>(launch.report) + 1, ~0U, 0) != 0) {
    fail(launch, errno);
  }
  int error = ENOENT;
  for (const std::string& path : launch.paths) {
    ::execve(path.c_str(), launch.argv.data(), launch.envp.data());
    // As execvp: a candidate that is not there, or not to be run, leaves the next ones to try.
    if (errno == EACCES) {
      error = EACCES;
    } else if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) {
      error = errno;
      break;
    }
  }
  fail(launch, error);
}

// Through syscall(): this C library's header declares pidfd_open without C linkage.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

support::Result<Child> Child::spawn(const std::string& program,
                                    std::span<const std::string> arguments,
                                    std::span<const std::string> environment) {
  auto input = make_pipe();
  if (!input) return input.error();
  auto output = make_pipe();
  if (!output) return output.error();
  auto error = make_pipe();
  if (!error) return error.error();
  auto report = make_pipe();
  if (!report) return report.error();

  Launch launch{.paths = candidates(program),
                .argv = {},
                .envp = {},
                .parent = ::getpid(),
                .copies = {{{input->read_end.get(), STDIN_FILENO},
                            {output->write_end.get(), STDOUT_FILENO},
                            {error->write_end.get(), STDERR_FILENO}}},
                .report = report->write_end.get()};
  append_pointers(launch.argv, std::span(&program, 1));
  append_pointers(launch.argv, arguments);
  launch.argv.push_back(nullptr);
  append_pointers(launch.envp, environment);
  launch.envp.push_back(nullptr);

  // vfork, as posix_spawn does: the child borrows this process's memory until it execs, so that
  // no page table is copied and no page this process writes later has to be.
  const pid_t pid = ::vfork();
  if (pid < 0) return support::Error{support::describe_errno(errno)};
  if (pid == 0) become_the_program(launch);
  // Only this process reaps the child, so its number names it until then.
  report->write_end.reset();
  int failure = 0;
  const ssize_t got = support::retry_on_eintr(
      [&] { return ::read(report->read_end.get(), &failure, sizeof failure); });
  if (got != 0) {
    support::retry_on_eintr([&] { return ::waitpid(pid, nullptr, 0); });
    return support::Error{support::describe_errno(got == sizeof failure ? failure : errno)};
  }
  support::UniqueFd exit_notice(open_pidfd(pid));
  if (!exit_notice.valid()) {
    const int open_failure = errno;
    ::kill(pid, SIGKILL);
    support::retry_on_eintr([&] { return ::waitpid(pid, nullptr, 0); });
    return support::system_error("pidfd_open", open_failure);
  }
  // The child's ends, still held by `input`, `output` and `error`, close on return: until they
  // do, the child would never see the end of its input, nor we the end of its output.
  return Child(pid, std::move(exit_notice),
               ChildStreams{std::move(input->write_end), std::move(output->read_end),
                            std::move(error->read_end)});
}

Child::~Child() {
  if (pid_ < 0) return;
  streams_ = ChildStreams{};
  support::retry_on_eintr([&] { return ::waitpid(pid_, nullptr, 0); });
}

support::Status Child::send_signal(int signal) const {
  if (pid_ < 0) return support::Error{"the child has been waited for"};
  if (::kill(pid_, signal) != 0) return support::Error{support::describe_errno(errno)};
  return {};
}

support::Status Child::kill_group() const {
  if (pid_ < 0) return support::Error{"the child has been waited for"};
  if (::kill(-group_, SIGKILL) != 0) return support::Error{support::describe_errno(errno)};
  return {};
}

support::Result<ExitStatus> Child::wait() {
  const pid_t pid = std::exchange(pid_, -1);
  int raw = 0;
  if (support::retry_on_eintr([&] { return ::waitpid(pid, &raw, 0); }) == -1) {
    return support::Error{support::describe_errno(errno)};
  }
  if (WIFSIGNALED(raw)) return ExitStatus::killed_by(WTERMSIG(raw));
  return ExitStatus::exited(WEXITSTATUS(raw));
}

}  // namespace process
