/*
 * Takes an exclusive fcntl lock on a byte range, through the descriptor the object keeps.
 */
#include "byte_lock.h"

#include <fcntl.h>

#include "caserun/check.h"

namespace hostile {

ByteLock::ByteLock(const std::filesystem::path& file, off_t start, off_t length)
    : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
  struct flock bytes {};
  bytes.l_type = F_WRLCK;
  bytes.l_whence = SEEK_SET;
  bytes.l_start = start;
  bytes.l_len = length;
  // F_SETLK does not wait: a range another process has locked fails the check at once.
  CHECK_MSG(fd_.valid() && ::fcntl(fd_.get(), F_SETLK, &bytes) == 0,
            "could not lock " + file.string());
}

ByteLock read_marks_of(const std::filesystem::path& spool) {
  return {spool.string() + "-shm", 123, 5};
}

}  // namespace hostile
