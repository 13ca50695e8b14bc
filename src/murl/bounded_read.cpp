#include "murl/bounded_read.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/retry.h"
#include "support/system_error.h"
#include "support/unique_fd.h"

namespace murl {
namespace {

enum class Ended { at_end, over_limit, out_of_time, by_error };

// Reads `fd` to its end into `content`, at most `limit` bytes. With a deadline it waits for each
// chunk no later than that: a writer that never closes its end must not hold the run up.
Ended read_to_end(int fd, std::size_t limit, const Deadline* deadline, std::string& content) {
  // Grows with what arrives instead of reserving the limit: a payload is usually tiny, and the
  // hook's memory should stay at the floor.
  char chunk[4096];
  for (;;) {
    if (deadline != nullptr) {
      pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
      const int polled = support::retry_on_eintr(
          [&] { return ::poll(&ready, 1, static_cast<int>(deadline->remaining().count())); });
      if (polled < 0) return Ended::by_error;
      if (polled == 0) return Ended::out_of_time;
    }
    const ssize_t n = support::retry_on_eintr([&] { return ::read(fd, chunk, sizeof chunk); });
    if (n == 0) return Ended::at_end;
    if (n < 0) {
      if (deadline != nullptr && errno == EAGAIN) continue;
      return Ended::by_error;
    }
    if (content.size() + static_cast<std::size_t>(n) > limit) return Ended::over_limit;
    content.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::optional<std::string> read_bounded(int fd, std::size_t limit, const Deadline& deadline) {
  std::string content;
  if (read_to_end(fd, limit, &deadline, content) != Ended::at_end) return std::nullopt;
  return content;
}

support::Result<std::optional<std::string>> read_small_file(const std::filesystem::path& path,
                                                            std::size_t limit) {
  const auto failed = [&](std::string_view what) {
    return support::system_error(what, path, errno);
  };
  // O_NONBLOCK so that opening a FIFO planted at the path does not wait for a writer.
  const support::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return failed("open");
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return failed("stat");
  if (!S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > limit) {
    return std::optional<std::string>();
  }
  std::string content;
  switch (read_to_end(fd.get(), limit, nullptr, content)) {
    case Ended::at_end:
      return std::optional<std::string>(std::move(content));
    case Ended::by_error:
      return failed("read");
    default:  // the file grew while it was read: it is not the small file it was
      return std::optional<std::string>();
  }
}

std::optional<std::string> read_bounded(const std::filesystem::path& path, std::size_t limit) {
  auto content = read_small_file(path, limit);
  return content ? std::move(*content) : std::nullopt;
}

}  // namespace murl
