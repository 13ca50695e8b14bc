// UniqueFd: sole owner of one open file descriptor, closed when the owner goes away.
// Move-only; -1 means it owns nothing.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace support {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }

  // Closes the descriptor held (errors are dropped, errno is left as it was, so that a failure
  // path that lets its owner go reports its own cause) and takes `fd` in its place. Never retried,
  // not even on EINTR: Linux frees the number before reporting, and a retry could close a
  // descriptor that another thread has just been given.
  void reset(int fd = -1) noexcept {
    if (fd_ >= 0) {
      const int error = errno;
      ::close(fd_);
      errno = error;
    }
    fd_ = fd;
  }

  // Gives the descriptor up to the caller, who then owns it; -1 when none is held.
  [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }

  // Closes now and reports whether the kernel accepted the close: a deferred write error shows
  // here on some file systems, so a writer must see it.
  [[nodiscard]] bool close() noexcept { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_ = -1;
};

}  // namespace support
