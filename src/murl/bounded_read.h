// Reading the small files that murl trusts least (payload aside): sentinel and perch records.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace murl {

// The whole content of a regular file of at most `limit` bytes; none when the file is missing,
// unreadable, not a regular file (a FIFO or device would block or never end), or larger.
std::optional<std::string> read_bounded(const std::filesystem::path& path, std::size_t limit);

// Up to `limit` bytes from a descriptor; none when it holds more (or cannot be read).
std::optional<std::string> read_bounded(int fd, std::size_t limit);

}  // namespace murl
