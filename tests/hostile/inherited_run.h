// murl started with the state a host or a user's system may hand it across exec: a signal mask
// and dispositions, standard streams in any state, a umask, another user. process::Child gives a
// child a clean state on purpose, so these runs fork and set it up themselves.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "process/exit_status.h"

namespace hostile {

// What standard error is.
enum class ErrorStream {
  file,       // a file the check reads afterwards
  full_pipe,  // a pipe whose reader has stalled, already full
  dev_full,   // /dev/full: every write fails
  closed,     // no descriptor 2 at all
};

// How the payload comes on standard input.
enum class InputStream {
  written_and_closed,  // the payload, then the end of the stream
  closed,              // no descriptor 0 at all
  kept_open,           // the payload, and the stream left open until murl has ended
  slow,                // the payload a byte every 100 ms, until murl has ended
  over_the_limit,      // a payload of 1.5 MiB, written whole, then the end of the stream
};

struct Inherited {
  std::optional<int> blocked_signal;  // in the signal mask murl starts with
  std::optional<int> ignored_signal;  // set to SIG_IGN
  ErrorStream error = ErrorStream::file;
  InputStream input = InputStream::written_and_closed;
  std::optional<mode_t> umask;
  std::optional<uid_t> user;  // runs as this uid (and the same gid), from root
};

struct InheritedRun {
  process::ExitStatus status = process::ExitStatus::exited(-1);
  std::string standard_output;
  std::string standard_error;  // with ErrorStream::file only
  std::chrono::milliseconds took{};
  bool payload_written = false;  // the host's write of the whole payload succeeded
};

// Runs `arguments` (the program first) with `environment`, `payload` on standard input as
// `inherited.input` says and the rest of `inherited`; killed after `hang_bound`.
InheritedRun run_inheriting(const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment, const std::string& payload,
                            const Inherited& inherited, std::chrono::milliseconds hang_bound);

}  // namespace hostile
