#include "murl/home_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "murl/atomic_file.h"
#include "murl/delivery.h"
#include "murl/sentinel.h"
#include "support/retry.h"
#include "support/system_error.h"
#include "support/whole_file.h"

namespace murl {
namespace {

// flock(2) cannot wait with a time limit; a holder keeps the lock for milliseconds, so polling
// from 1 ms, doubling up to 16 ms, costs little and gives way soon after it is freed.
constexpr auto kFirstPause = std::chrono::milliseconds(1);
constexpr auto kLongestPause = std::chrono::milliseconds(16);

// The table has a line per lock, and a process holds few: this is far more than it ever holds.
constexpr std::size_t kMaxLocksTableBytes = std::size_t{1} << 20;

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const auto start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    const auto end = std::min(line.find(' '), line.size());
    words.push_back(line.substr(0, end));
    line.remove_prefix(end);
  }
  return words;
}

}  // namespace

std::optional<long> home_lock_holder(const std::filesystem::path& home) {
  struct stat info {};
  if (::stat(home.c_str(), &info) != 0) return std::nullopt;
  // Each line reads "N: FLOCK ADVISORY WRITE PID MAJOR:MINOR:INODE START END", the device in hex;
  // a process waiting for a lock has "->" before the type.
  char file_id[64];
  std::snprintf(file_id, sizeof file_id, "%02x:%02x:%ju", ::major(info.st_dev),
                ::minor(info.st_dev), static_cast<std::uintmax_t>(info.st_ino));
  const auto table = support::read_small_file("/proc/locks", kMaxLocksTableBytes);
  if (!table || !*table) return std::nullopt;
  std::string_view rest = **table;
  while (!rest.empty()) {
    const auto end = std::min(rest.find('\n'), rest.size());
    const auto words = fields(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (words.size() < 6 || words[1] != "FLOCK" || words[5] != file_id) continue;
    long pid = 0;
    const auto [last, error] = std::from_chars(words[4].begin(), words[4].end(), pid);
    if (error == std::errc() && last == words[4].end()) return pid;
  }
  return std::nullopt;
}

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
