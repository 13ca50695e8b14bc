// An exclusive lock on the home directory, held around read-compare-announce-rewrite of the
// sentinel, so that hook runs started at the same moment announce a version change once.
#pragma once

#include <filesystem>

#include "murl/unique_fd.h"
#include "support/result.h"

namespace murl {

class HomeLock {
 public:
  // Blocks until no other murl holds the lock for `home`. The lock is an flock(2) on the
  // directory itself: nothing is created, and the kernel frees it if the holder dies.
  static support::Result<HomeLock> acquire(const std::filesystem::path& home);

 private:
  explicit HomeLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace murl
