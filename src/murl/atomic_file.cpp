#include "murl/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "murl/unique_fd.h"

namespace murl {
namespace {

support::Error system_error(std::string_view what, const std::filesystem::path& path, int error) {
  return {std::string(what) + " " + path.string() + ": " + std::strerror(error)};
}

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// mkstemp creates 0600; give the file the mode an ordinary create would have had.
mode_t default_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

support::Status replace_file(const std::filesystem::path& target, std::string_view content) {
  std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX"));
  UniqueFd fd(::mkstemp(temporary.data()));
  if (!fd.valid()) return system_error("create temporary file for", target, errno);

  const bool written = ::fchmod(fd.get(), default_file_mode()) == 0 &&
                       write_all(fd.get(), content) && ::fsync(fd.get()) == 0;
  const int write_error = errno;
  const bool closed = fd.close();
  if (!written || !closed) {
    ::unlink(temporary.c_str());
    return system_error("write", temporary, written ? errno : write_error);
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int rename_error = errno;
    ::unlink(temporary.c_str());
    return system_error("rename over", target, rename_error);
  }
  return {};
}

}  // namespace murl
