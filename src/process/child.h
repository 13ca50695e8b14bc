// Child: a started child process whose three standard streams are pipes to this process, leading
// a session and a process group of its own, without a controlling terminal.
#pragma once

#include <sys/types.h>

#include <span>
#include <string>
#include <utility>

#include "process/exit_status.h"
#include "support/result.h"
#include "support/unique_fd.h"

namespace process {

// This process's ends of the child's standard streams.
struct ChildStreams {
  support::UniqueFd input;   // written to reach the child's standard input
  support::UniqueFd output;  // read to get its standard output
  support::UniqueFd error;   // read to get its standard error
};

class Child {
 public:
  // Starts `program` (looked up in this process's PATH when it holds no slash) with argv[0] set to
  // `program`, then `arguments`, and exactly the `environment` entries ("NAME=value"). The child
  // gets SIGPIPE at its default action, no blocked signals, no descriptors but its three streams,
  // and a new session, so a new process group, whose number is its own: it has no controlling
  // terminal, and cannot be stopped by reading or writing one (a program that opens /dev/tty gets
  // ENXIO). It gets SIGKILL when the thread that started
  // it ends (PR_SET_PDEATHSIG), the whole process included, killed or not: that thread must wait
  // for it. A child whose parent is gone before that is set never starts the program. The error
  // is the system's reason, e.g. "No such file or directory".
  static support::Result<Child> spawn(const std::string& program,
                                      std::span<const std::string> arguments,
                                      std::span<const std::string> environment);

  Child(Child&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)),
        group_(other.group_),
        exit_notice_(std::move(other.exit_notice_)),
        streams_(std::move(other.streams_)) {}
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // A child not yet waited for is reaped here, after its pipes are closed so that it can end.
  ~Child();

  // The parent's ends, until they are taken.
  const ChildStreams& streams() const { return streams_; }
  // Hands the parent's ends over to the caller; later calls give empty descriptors.
  ChildStreams take_streams() { return std::move(streams_); }

  // Sends `signal` to the child. The error is the system's reason; once the child has been waited
  // for, its number may belong to another process, so nothing is sent.
  support::Status send_signal(int signal) const;

  // Sends SIGKILL to the child's process group: the child and whatever it started that is still
  // in that group. Nothing is sent once the child has been waited for, as for send_signal.
  support::Status kill_group() const;

  // The number of the child's process group, which is the child's own; it stays known after the
  // child has been waited for.
  pid_t group() const { return group_; }

  // Turns readable (poll's POLLIN) once the child has ended, before it is waited for.
  const support::UniqueFd& exit_notice() const { return exit_notice_; }

  // Waits, without a time limit, for the child to end. Call it once. The error is the system's
  // reason.
  support::Result<ExitStatus> wait();
  // Whether wait() has been called.
  bool waited() const { return pid_ < 0; }

 private:
  Child(pid_t pid, support::UniqueFd exit_notice, ChildStreams streams)
      : pid_(pid),
        group_(pid),
        exit_notice_(std::move(exit_notice)),
        streams_(std::move(streams)) {}

  pid_t pid_;  // -1 once reaped
  pid_t group_;
  support::UniqueFd exit_notice_;  // a pidfd
  ChildStreams streams_;
};

}  // namespace process
