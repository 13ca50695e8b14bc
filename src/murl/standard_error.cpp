#include "murl/standard_error.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace murl {

// The open file description of standard error is shared with the host: setting O_NONBLOCK on it
// would change the host's own writes, so each piece is asked for with a poll that does not wait.
// POLLOUT on a pipe or FIFO means a whole page of it is free, and a write of at most PIPE_BUF bytes
// then fits without waiting; a terminal reports it while its output buffer has room, and files and
// devices never wait. A closed descriptor gives POLLNVAL, and nothing is written.
void write_standard_error(const char* text, std::size_t size) {
  while (size > 0) {
    pollfd want{.fd = STDERR_FILENO, .events = POLLOUT, .revents = 0};
    if (::poll(&want, 1, 0) != 1 || (want.revents & POLLOUT) == 0) return;
    const ssize_t written = ::write(STDERR_FILENO, text, std::min<std::size_t>(size, PIPE_BUF));
    if (written <= 0) return;
    text += written;
    size -= static_cast<std::size_t>(written);
  }
}

}  // namespace murl
