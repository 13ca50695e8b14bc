// ENV_LOCK: serialises every case body. The process environment is shared by all worker threads
// and inherited by every child, so two cases that overlapped would hand each other their
// settings. Held for a case's whole frame.
#pragma once

#include <atomic>
#include <mutex>

namespace version_changelog {

class EnvLock {
 public:
  // Holds the lock until destroyed. Released while the holder is stopping with a failure (an
  // exception more in flight than when it was taken), it marks the lock poisoned.
  class Hold {
   public:
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();

   private:
    friend class EnvLock;
    explicit Hold(EnvLock& lock);

    EnvLock* lock_;
    std::lock_guard<std::mutex> guard_;
    int exceptions_at_take_;
  };

  // Blocks until the lock is free. A poisoned mark neither blocks nor is cleared: a case that
  // failed while holding the lock must not fail the cases after it.
  [[nodiscard]] Hold take();

  bool poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

// NOLINTNEXTLINE(readability-identifier-naming): one lock for the whole process, named as such.
extern EnvLock ENV_LOCK;

}  // namespace version_changelog
