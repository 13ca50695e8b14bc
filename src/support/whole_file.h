// Whole-file reads and writes, with the system's reason in every error.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"
#include "support/retry.h"
#include "support/system_error.h"
#include "support/unique_fd.h"
#include "support/write_all.h"

namespace support {

// Creates or truncates the file and writes all of `bytes`; never creates directories.
inline Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file.valid()) return system_error("create", path, errno);
  // Closing is where a delayed write error shows, so a writer must see its result.
  if (!write_all(file.get(), bytes) || !file.close()) return system_error("write", path, errno);
  return {};
}

// The file's bytes, or why they could not be read (a directory, for one, cannot).
inline Result<std::string> read_file(const std::filesystem::path& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return system_error("open", path, errno);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = retry_on_eintr([&] { return ::read(file.get(), buffer, sizeof buffer); });
    if (got < 0) return system_error("read", path, errno);
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace support
