// Another process's write lock on bytes of a file, as SQLite takes its locks.
#pragma once

#include <sys/types.h>

#include <filesystem>

#include "support/unique_fd.h"

namespace hostile {

// Held until the object goes. The file is made if need be. This process must open the file
// through no other descriptor than SQLite's: closing one drops all of this process's locks on it.
class ByteLock {
 public:
  ByteLock(const std::filesystem::path& file, off_t start, off_t length);

 private:
  support::UniqueFd fd_;
};

// Every read mark of a WAL spool's shared memory (bytes 123 to 127 of "-shm"): a reader finds no
// mark it may use, and SQLite retries on its own, without a busy handler, for some ten seconds.
ByteLock read_marks_of(const std::filesystem::path& spool);

}  // namespace hostile
