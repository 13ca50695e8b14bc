#include "murl/home_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>

#include "murl/atomic_file.h"
#include "murl/delivery.h"
#include "murl/sentinel.h"
#include "support/retry.h"
#include "support/system_error.h"

namespace murl {
namespace {

// flock(2) cannot wait with a time limit; a holder keeps the lock for milliseconds, so polling
// from 1 ms, doubling up to 16 ms, costs little and gives way soon after it is freed.
constexpr auto kFirstPause = std::chrono::milliseconds(1);
constexpr auto kLongestPause = std::chrono::milliseconds(16);

}  // namespace

support::Result<std::optional<HomeLock>> HomeLock::acquire(const std::filesystem::path& home,
                                                           const Deadline& deadline) {
  support::UniqueFd fd(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return support::system_error("open", home, errno);
  for (auto pause = kFirstPause;; pause = std::min(2 * pause, kLongestPause)) {
    if (support::retry_on_eintr([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) == 0) {
      return std::optional(HomeLock(std::move(fd)));
    }
    if (errno != EWOULDBLOCK) return support::system_error("lock", home, errno);
    const auto left = deadline.remaining();
    if (left == std::chrono::milliseconds::zero()) return std::optional<HomeLock>();
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(pause, left));
  }
}

// Through the descriptor the lock holds: the home is not opened again, so nothing that could fail
// there leaves a temporary file behind a run that then writes the sentinel.
support::Status remove_stale_temporaries(const HomeLock& held, const std::filesystem::path& home) {
  return remove_stale_temporaries(
      home, held.fd_.get(),
      {sentinel_path(home).filename().native(), delivery_path(home).filename().native()});
}

}  // namespace murl
