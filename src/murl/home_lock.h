// An exclusive lock on the home directory, held by every run that writes the sentinel or the
// delivery record, so that runs started at the same moment announce a version change once.
#pragma once

#include <filesystem>
#include <optional>

#include "murl/deadline.h"
#include "support/result.h"
#include "support/unique_fd.h"

namespace murl {

class HomeLock {
 public:
  // The lock, once no other murl holds it; none when another still does at `deadline`: a holder
  // may be stopped or slow, and the host must not wait for it. The lock is an flock(2) on the
  // directory itself: nothing is created, and the kernel frees it if the holder dies. The error
  // says why the directory cannot be locked at all.
  static support::Result<std::optional<HomeLock>> acquire(const std::filesystem::path& home,
                                                          const Deadline& deadline);

 private:
  explicit HomeLock(support::UniqueFd fd) : fd_(std::move(fd)) {}
  friend support::Status remove_stale_temporaries(const HomeLock& held,
                                                  const std::filesystem::path& home);
  support::UniqueFd fd_;
};

// The process that holds the home's lock, as the kernel's table of locks (/proc/locks) names it;
// none when no process does, or when the table cannot be read. It only looks, locking nothing:
// `murl status` tells with it why the next Stop will give up.
std::optional<long> home_lock_holder(const std::filesystem::path& home);

// Removes what runs killed half-way left of the files written under the lock (the sentinel and
// the delivery record): with the lock held, no live run can own a temporary file of theirs. An
// error when the home could not be listed: the run then writes nothing.
support::Status remove_stale_temporaries(const HomeLock& held, const std::filesystem::path& home);

}  // namespace murl
