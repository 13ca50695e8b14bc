#include "process/pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "process/retry.h"

namespace process {

support::Result<Pipe> make_pipe() {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
    return support::Error{"pipe: " + std::generic_category().message(errno)};
  }
  return Pipe{FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

void write_all(FileDescriptor fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto written =
        retry_on_eintr([&] { return ::write(fd.get(), bytes.data(), bytes.size()); });
    if (written < 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string read_all(const FileDescriptor& fd) {
  std::string bytes;
  std::array<char, std::size_t{64} * 1024> buffer{};
  for (;;) {
    const auto count =
        retry_on_eintr([&] { return ::read(fd.get(), buffer.data(), buffer.size()); });
    if (count == 0) return bytes;
    // A stream that breaks off is not trusted in part: the caller sees it as empty.
    if (count < 0) return {};
    bytes.append(buffer.data(), static_cast<std::size_t>(count));
  }
}

}  // namespace process
