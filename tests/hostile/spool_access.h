// A perch's spool seen from outside murl: the notices in it, and another connection that holds
// its write lock, as the perch itself may.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace hostile {

// The bodies of the "version-change" messages, oldest first; none when there is no readable spool.
std::vector<std::string> version_change_bodies(const std::filesystem::path& spool);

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
