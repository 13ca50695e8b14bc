/*
 * Starts a program by fork and exec in a chosen inherited state, feeds its standard input and
 * gathers how it ended. The parent prepares files, pipes and argument arrays before the fork, so
 * the child only makes system calls on its way to exec. After the fork a writer thread sends the
 * payload while the parent polls for the child's end. An atomic flag tells that thread the child
 * is gone, and output is read back only once the thread has been joined.
 */
#include "inherited_run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "caserun/check.h"
#include "support/unique_fd.h"
#include "support/whole_file.h"

namespace hostile {
namespace {

using Clock = std::chrono::steady_clock;

// The duplicate keeps the file open after fclose. Its number is at least 3, so the child's dup2
// and close calls on 0 to 2 cannot hit it.
support::UniqueFd anonymous_file() {
  FILE* file = std::tmpfile();
  CHECK(file != nullptr);
  support::UniqueFd fd(::fcntl(::fileno(file), F_DUPFD_CLOEXEC, 3));
  std::fclose(file);
  CHECK(fd.valid());
  return fd;
}

std::string content_of(const support::UniqueFd& fd) {
  std::string bytes;
  // The child's descriptor shares this file offset, so its output leaves the offset at the end.
  CHECK(::lseek(fd.get(), 0, SEEK_SET) == 0);
  CHECK(support::read_to_end(fd.get(), support::kReadFileLimit, bytes) == support::ReadEnd::at_end);
  return bytes;
}

// A pipe of one page that holds a page already: a writer that waits for room waits for ever.
// The write end stays a blocking one, as a host's is.
std::pair<support::UniqueFd, support::UniqueFd> full_pipe() {
  int ends[2];
  CHECK(::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0);
  support::UniqueFd read_end(ends[0]);
  support::UniqueFd write_end(ends[1]);
  (void)::fcntl(write_end.get(), F_SETPIPE_SZ, 4096);
  const std::string filler(4096, 'f');
  // Non-blocking mode ends this loop: write fails once the pipe is full, whatever size it really
  // has.
  while (::write(write_end.get(), filler.data(), filler.size()) > 0) {
  }
  // The flag belongs to the open pipe, not the descriptor, so the child's copy blocks too.
  CHECK(::fcntl(write_end.get(), F_SETFL, 0) == 0);
  return {std::move(read_end), std::move(write_end)};
}

// Only calls that are safe between fork and exec in a process with threads.
[[noreturn]] void become_murl(const Inherited& inherited, int input, int output, int error,
                              char* const* argv, char* const* envp) {
  if (inherited.blocked_signal) {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, *inherited.blocked_signal);
    ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
  }
  if (inherited.ignored_signal) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(*inherited.ignored_signal, &ignore, nullptr);
  }
  if (inherited.umask) ::umask(*inherited.umask);
  if (input >= 0) {
    ::dup2(input, STDIN_FILENO);
  } else {
    ::close(STDIN_FILENO);
  }
  ::dup2(output, STDOUT_FILENO);
  if (error >= 0) {
    ::dup2(error, STDERR_FILENO);
  } else {
    ::close(STDERR_FILENO);
  }
  // Groups go before the uid, since a process that has given up root can no longer change them. A
  // failure exits 126, a failed exec 127.
  if (inherited.user && (::setgroups(0, nullptr) != 0 ||
                         ::setresgid(*inherited.user, *inherited.user, *inherited.user) != 0 ||
                         ::setresuid(*inherited.user, *inherited.user, *inherited.user) != 0)) {
    ::_exit(126);
  }
  ::execve(argv[0], argv, envp);
  ::_exit(127);
}

// Writes the payload as `how` says until it is written or `ended` is set; whether all of it went.
bool write_payload(int fd, const std::string& payload, InputStream how,
                   const std::atomic<bool>& ended) {
  // A reader that has gone gives EPIPE here, not a SIGPIPE that would end the check.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  // This path does not look at `ended`; a blocked write returns once the child, the last reader,
  // is gone.
  if (how != InputStream::slow) return support::write_all(fd, payload);
  for (const char byte : payload) {
    // Eighty bytes take about 8 s, so the flag is checked before each one.
    if (ended || ::write(fd, &byte, 1) != 1) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// The pointers borrow from `strings`, which must outlive them; exec needs the closing null.
std::vector<char*> c_strings(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (const auto& text : strings) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

InheritedRun run_inheriting(const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment, const std::string& payload,
                            const Inherited& inherited, std::chrono::milliseconds hang_bound) {
  const auto argv = c_strings(arguments);
  const auto envp = c_strings(environment);
  const auto output = anonymous_file();
  support::UniqueFd error_file;
  // Holds the read end open for the whole run; without a reader, writes would fail instead of
  // block.
  std::pair<support::UniqueFd, support::UniqueFd> stalled;
  int error = -1;
  switch (inherited.error) {
    case ErrorStream::file:
      error_file = anonymous_file();
      error = error_file.get();
      break;
    case ErrorStream::full_pipe:
      stalled = full_pipe();
      error = stalled.second.get();
      break;
    case ErrorStream::dev_full:
      error_file = support::UniqueFd(::open("/dev/full", O_WRONLY | O_CLOEXEC));
      CHECK(error_file.valid());
      error = error_file.get();
      break;
    case ErrorStream::closed:
      break;
  }
  int ends[2];
  CHECK(::pipe2(ends, O_CLOEXEC) == 0);
  support::UniqueFd input_read(ends[0]);
  support::UniqueFd input_write(ends[1]);
  const int input = inherited.input == InputStream::closed ? -1 : input_read.get();

  const auto start = Clock::now();
  const pid_t pid = ::fork();
  CHECK(pid >= 0);
  if (pid == 0) become_murl(inherited, input, output.get(), error, argv.data(), envp.data());
  // With this copy open, the writer would never get EPIPE after the child ends.
  input_read.reset();

  InheritedRun run;
  std::atomic<bool> ended = false;
  std::thread writer;
  if (inherited.input == InputStream::closed) {
    input_write.reset();
  } else {
    // A payload larger than the pipe blocks its writer, so a thread keeps the time limit running.
    writer = std::thread([&] {
      run.payload_written = write_payload(input_write.get(), payload, inherited.input, ended);
      if (inherited.input != InputStream::kept_open) input_write.reset();
    });
  }
  int wait_status = 0;
  for (;;) {
    const pid_t waited = ::waitpid(pid, &wait_status, WNOHANG);
    CHECK(waited >= 0);
    if (waited == pid) break;
    // The pid stays reserved until waitpid reaps it, so repeated kills cannot reach another
    // process.
    if (Clock::now() - start > hang_bound) ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Taken before the join, so the writer's last sleep is not counted.
  run.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  ended = true;
  if (writer.joinable()) writer.join();
  run.status = WIFEXITED(wait_status) ? process::ExitStatus::exited(WEXITSTATUS(wait_status))
                                      : process::ExitStatus::killed_by(WTERMSIG(wait_status));
  run.standard_output = content_of(output);
  if (inherited.error == ErrorStream::file) run.standard_error = content_of(error_file);
  return run;
}

}  // namespace hostile
