// Whole-file reads and writes, with the system's reason in every error. Every read is bounded in
// size: what a file holds is never trusted to be small.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "support/result.h"
#include "support/retry.h"
#include "support/system_error.h"
#include "support/unique_fd.h"
#include "support/write_all.h"

namespace support {

// How a read to the end of a descriptor stopped.
enum class ReadEnd { at_end, over_limit, gave_up, failed };

// For a read that does not wait: a descriptor that has nothing yet (EAGAIN) has failed.
struct NoWait {};

// Appends what `fd` holds to `content` until its end, at most `limit` bytes in all. With a `wait`,
// it is asked before each read whether to go on: it may wait until there is something to read,
// and gives false to give up; a descriptor that has nothing yet is waited for again. After
// `failed` errno says why.
template <typename Wait = NoWait>
ReadEnd read_to_end(int fd, std::size_t limit, std::string& content,
                    [[maybe_unused]] Wait wait = {}) {
  constexpr bool kWaits = !std::is_same_v<Wait, NoWait>;
  // Grows with what arrives instead of reserving the limit: most of what is read is tiny, and
  // murl's memory should stay at the floor.
  char chunk[4096];
  for (;;) {
    if constexpr (kWaits) {
      if (!wait()) return ReadEnd::gave_up;
    }
    const ssize_t got = retry_on_eintr([&] { return ::read(fd, chunk, sizeof chunk); });
    if (got == 0) return ReadEnd::at_end;
    if (got < 0) {
      if (kWaits && errno == EAGAIN) continue;
      return ReadEnd::failed;
    }
    if (content.size() + static_cast<std::size_t>(got) > limit) return ReadEnd::over_limit;
    content.append(chunk, static_cast<std::size_t>(got));
  }
}

// The whole content of a regular file of at most `limit` bytes. None when nothing of the kind is
// there: the path names nothing (or a component is no directory, or its links lead round in a
// loop), names no regular file (a FIFO or device would block or never end), or the file is
// larger, or `believe` (given the file's status) refuses it. An error when it cannot be read for
// another reason (no permission, an I/O error): the message says why.
template <typename Believe = bool (*)(const struct stat&)>
Result<std::optional<std::string>> read_small_file(
    const std::filesystem::path& path, std::size_t limit,
    Believe believe = [](const struct stat&) { return true; }) {
  const auto failed = [&](std::string_view what) { return system_error(what, path, errno); };
  // O_NONBLOCK so that opening a FIFO planted at the path does not wait for a writer.
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return std::optional<std::string>();
    return failed("open");
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return failed("stat");
  if (!S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > limit || !believe(info)) {
    return std::optional<std::string>();
  }
  std::string content;
  switch (read_to_end(file.get(), limit, content)) {
    case ReadEnd::at_end:
      return std::optional<std::string>(std::move(content));
    case ReadEnd::failed:
      return failed("read");
    default:  // the file grew while it was read: it is not the small file it was
      return std::optional<std::string>();
  }
}

// Creates or truncates the file and writes all of `bytes`; never creates directories.
inline Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file.valid()) return system_error("create", path, errno);
  // Closing is where a delayed write error shows, so a writer must see its result.
  if (!write_all(file.get(), bytes) || !file.close()) return system_error("write", path, errno);
  return {};
}

// The most the checks read of any file: far above what a file they read could mean, a bound
// against an endless one.
inline constexpr std::size_t kReadFileLimit = std::size_t{64} << 20;

// The file's bytes, or why they could not be read (a directory, for one, cannot, and neither can
// a file larger than kReadFileLimit: then the reason is EFBIG's, "File too large").
inline Result<std::string> read_file(const std::filesystem::path& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return system_error("open", path, errno);
  std::string bytes;
  switch (read_to_end(file.get(), kReadFileLimit, bytes)) {
    case ReadEnd::at_end:
      return bytes;
    case ReadEnd::over_limit:
      return system_error("read", path, EFBIG);
    default:
      return system_error("read", path, errno);
  }
}

}  // namespace support
