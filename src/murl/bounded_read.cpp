#include "murl/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "murl/unique_fd.h"

namespace murl {

std::optional<std::string> read_bounded(int fd, std::size_t limit) {
  // Grows with what arrives instead of reserving the limit: a payload is usually tiny, and the
  // hook's memory should stay at the floor.
  std::string content;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) return content;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (content.size() + static_cast<std::size_t>(n) > limit) return std::nullopt;
    content.append(chunk, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> read_bounded(const std::filesystem::path& path, std::size_t limit) {
  // O_NONBLOCK so that opening a FIFO planted at the path does not wait for a writer.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (static_cast<std::size_t>(info.st_size) > limit) return std::nullopt;
  return read_bounded(fd.get(), limit);
}

}  // namespace murl
