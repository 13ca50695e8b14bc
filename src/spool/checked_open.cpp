#include "spool/checked_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/system_error.h"
#include "support/unique_fd.h"

namespace murl {
namespace {

// The reason of this thread's last refusal; none after a failure the system reported.
thread_local const char* t_refusal = nullptr;

}  // namespace

const char* why_refused(int directory, const struct stat& file) {
  if (!S_ISREG(file.st_mode)) return "is no regular file";
  if (file.st_nlink != 1) return "has other links";
  if (file.st_uid == ::geteuid()) return nullptr;
  struct stat parent {};
  if (::fstat(directory, &parent) != 0 || parent.st_uid != file.st_uid) {
    return "belongs to another user";
  }
  return nullptr;
}

int open_checked(int directory, const char* name, int flags, mode_t mode) {
  t_refusal = nullptr;
  support::UniqueFd fd(
      ::openat(directory, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  if (!fd.valid()) {
    // What O_NONBLOCK gives for a FIFO or socket that nobody reads, or a device that is absent.
    if (errno == ENXIO) t_refusal = "is no regular file";
    return -1;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return -1;  // the close keeps fstat's errno
  t_refusal = why_refused(directory, info);
  if (t_refusal == nullptr) return fd.release();
  errno = EACCES;
  return -1;
}

bool last_open_refused() { return t_refusal != nullptr; }

std::string why_not_opened(int error) {
  return t_refusal != nullptr ? t_refusal : support::describe_errno(error);
}

}  // namespace murl
