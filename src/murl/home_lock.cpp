#include "murl/home_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace murl {

support::Result<HomeLock> HomeLock::acquire(const std::filesystem::path& home) {
  UniqueFd fd(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) {
    return support::Error{"open " + home.string() + ": " + std::strerror(errno)};
  }
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      return support::Error{"lock " + home.string() + ": " + std::strerror(errno)};
    }
  }
  return HomeLock(std::move(fd));
}

}  // namespace murl
