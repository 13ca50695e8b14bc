// Pipes between this process and a child: making one, and moving bytes through its ends without
// ever blocking on them.
#pragma once

#include <string>
#include <string_view>

#include "support/result.h"
#include "support/unique_fd.h"

namespace process {

struct Pipe {
  support::UniqueFd read_end;
  support::UniqueFd write_end;
};

// Both ends are close-on-exec, so that no child started by another thread inherits them.
// The error is the system's reason, e.g. "pipe: Too many open files".
support::Result<Pipe> make_pipe();

// Whether a read or write would no longer wait. False when the system refuses.
bool make_nonblocking(const support::UniqueFd& fd);

// Where a pipe end stands after a transfer.
enum class Transfer {
  open,    // nothing more can move right now; the pipe is still open
  done,    // end of file reached, or every byte written
  failed,  // the system refused: the pipe is of no further use
};

// Appends to `bytes` whatever the non-blocking `fd` holds right now, but stops at `limit` bytes
// (then `open`), so that a writer faster than the reader cannot keep it here.
Transfer read_available(const support::UniqueFd& fd, std::string& bytes,
                        std::size_t limit = std::string::npos);

// Writes as much of `bytes` as the non-blocking `fd` takes right now and drops it from `bytes`.
// A reader that has gone away (EPIPE) is a failure: the caller must ignore SIGPIPE.
Transfer write_available(const support::UniqueFd& fd, std::string_view& bytes);

}  // namespace process
