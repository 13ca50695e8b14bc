#include "process/pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <system_error>

#include "process/retry.h"

namespace process {
namespace {

bool make_nonblocking(const FileDescriptor& fd) {
  const int flags = ::fcntl(fd.get(), F_GETFL);
  return flags != -1 && ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) == 0;
}

// Waits until `fd` has one of `events` (or an error or a hang-up) or the child has ended, and
// tells whether the child has ended; none when poll itself fails.
std::optional<bool> wait_for(const FileDescriptor& fd, short events,
                             const FileDescriptor& finished) {
  std::array<pollfd, 2> fds{{{fd.get(), events, 0}, {finished.get(), POLLIN, 0}}};
  if (retry_on_eintr([&] { return ::poll(fds.data(), fds.size(), -1); }) == -1) {
    return std::nullopt;
  }
  return fds[1].revents != 0;
}

}  // namespace

support::Result<Pipe> make_pipe() {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
    return support::Error{"pipe: " + std::generic_category().message(errno)};
  }
  return Pipe{FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

void write_all(FileDescriptor fd, std::string_view bytes, const FileDescriptor& finished) {
  if (!make_nonblocking(fd)) return;
  while (!bytes.empty()) {
    const auto written =
        retry_on_eintr([&] { return ::write(fd.get(), bytes.data(), bytes.size()); });
    if (written >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (errno != EAGAIN) return;
    // Once the child has ended, whatever still holds its input open is not going to read the rest
    // for it.
    const auto ended = wait_for(fd, POLLOUT, finished);
    if (!ended || *ended) return;
  }
}

std::string read_all(const FileDescriptor& fd, const FileDescriptor& finished) {
  if (!make_nonblocking(fd)) return {};
  std::string bytes;
  std::array<char, std::size_t{64} * 1024> buffer{};
  bool child_ended = false;
  for (;;) {
    const auto count =
        retry_on_eintr([&] { return ::read(fd.get(), buffer.data(), buffer.size()); });
    if (count > 0) {
      bytes.append(buffer.data(), static_cast<std::size_t>(count));
      continue;
    }
    if (count == 0) return bytes;
    // A stream that breaks off is not trusted in part: the caller sees it as empty.
    if (errno != EAGAIN) return {};
    // The child's writes were all in the pipe when it ended, so an empty pipe after that holds
    // everything it wrote.
    if (child_ended) return bytes;
    const auto ended = wait_for(fd, POLLIN, finished);
    if (!ended) return {};
    child_ended = *ended;
  }
}

}  // namespace process
