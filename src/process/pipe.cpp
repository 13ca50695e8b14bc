/*
 * Opens a pipe with one owner for each end, and moves bytes through an end until the kernel has no
 * more to give or take. Both transfer loops end on EAGAIN, so an end must go through
 * make_nonblocking first, or read and write would wait inside them.
 */
#include "process/pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "support/retry.h"
#include "support/system_error.h"

namespace process {

support::Result<Pipe> make_pipe() {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
    return support::system_error("pipe", errno);
  }
  return Pipe{support::UniqueFd(ends[0]), support::UniqueFd(ends[1])};
}

bool make_nonblocking(const support::UniqueFd& fd) {
  // F_SETFL replaces the whole set of status flags, so the present ones are read first and kept.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  return flags != -1 && ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) == 0;
}

Transfer read_available(const support::UniqueFd& fd, std::string& bytes, std::size_t limit) {
  std::array<char, std::size_t{64} * 1024> buffer{};
  for (std::size_t taken = 0; taken < limit;) {
    const auto count =
        support::retry_on_eintr([&] { return ::read(fd.get(), buffer.data(), buffer.size()); });
    if (count > 0) {
      bytes.append(buffer.data(), static_cast<std::size_t>(count));
      taken += static_cast<std::size_t>(count);
      continue;
    }
    if (count == 0) return Transfer::done;
    return errno == EAGAIN ? Transfer::open : Transfer::failed;
  }
  return Transfer::open;
}

Transfer write_available(const support::UniqueFd& fd, std::string_view& bytes) {
  while (!bytes.empty()) {
    const auto written =
        support::retry_on_eintr([&] { return ::write(fd.get(), bytes.data(), bytes.size()); });
    // Bytes taken by earlier rounds are already off the view, so a later call resumes at the first
    // unsent one.
    if (written < 0) return errno == EAGAIN ? Transfer::open : Transfer::failed;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return Transfer::done;
}

}  // namespace process
