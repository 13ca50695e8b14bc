// Another connection that holds a perch's spool write lock, as the perch itself may.
#pragma once

#include <chrono>
#include <filesystem>
#include <thread>

namespace hostile {

// Holds the spool's write lock (an exclusive transaction, creating the database if need be) from
// construction until `duration` has passed, on a thread of its own; the destructor waits for the
// release.
class SpoolLock {
 public:
  SpoolLock(const std::filesystem::path& spool, std::chrono::milliseconds duration);
  // Whether the lock was taken at construction.
  bool held() const { return held_; }

 private:
  bool held_ = false;
  std::jthread holder_;
};

}  // namespace hostile
