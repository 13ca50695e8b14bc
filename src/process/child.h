// Child: a started child process whose three standard streams are pipes to this process.
#pragma once

#include <sys/types.h>

#include <span>
#include <string>
#include <utility>

#include "process/exit_status.h"
#include "process/file_descriptor.h"
#include "support/result.h"

namespace process {

// This process's ends of the child's standard streams.
struct ChildStreams {
  FileDescriptor input;   // written to reach the child's standard input
  FileDescriptor output;  // read to get its standard output
  FileDescriptor error;   // read to get its standard error
};

class Child {
 public:
  // Starts `program` (looked up in this process's PATH when it holds no slash) with argv[0] set to
  // `program`, then `arguments`, and exactly the `environment` entries ("NAME=value"). The child
  // gets SIGPIPE at its default action, no blocked signals, and no descriptors but its three
  // streams. The error is the system's reason, e.g. "No such file or directory".
  static support::Result<Child> spawn(const std::string& program,
                                      std::span<const std::string> arguments,
                                      std::span<const std::string> environment);

  Child(Child&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), streams_(std::move(other.streams_)) {}
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // A child not yet waited for is reaped here, after its pipes are closed so that it can end.
  ~Child();

  // Hands the parent's ends over to the caller; later calls give empty descriptors.
  ChildStreams take_streams() { return std::move(streams_); }

  // Sends `signal` to the child. The error is the system's reason; once the child has been waited
  // for, its number may belong to another process, so nothing is sent.
  support::Status send_signal(int signal) const;

  // Waits, without a time limit, for the child to end. Call it once. The error is the system's
  // reason.
  support::Result<ExitStatus> wait();

 private:
  Child(pid_t pid, ChildStreams streams) : pid_(pid), streams_(std::move(streams)) {}

  pid_t pid_;  // -1 once reaped
  ChildStreams streams_;
};

}  // namespace process
