#include "process/file_descriptor.h"

#include <unistd.h>

namespace process {

void FileDescriptor::reset(int fd) noexcept {
  // Never retried, not even on EINTR: Linux frees the number before reporting, and a retry could
  // close a descriptor that another thread has just been given.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace process
