// Reading what murl trusts least: the payload, the sentinel, perch records and its own records.
// Every read is bounded in size, and a read from a pipe also in time.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "murl/deadline.h"
#include "support/result.h"

namespace murl {

// The whole content of a regular file of at most `limit` bytes. None when nothing of the kind is
// there: the path names nothing (or a component is no directory), names no regular file (a FIFO
// or device would block or never end), or the file is larger. An error when it cannot be read
// for another reason (no permission, a loop of links, an I/O error): the message says why.
support::Result<std::optional<std::string>> read_small_file(const std::filesystem::path& path,
                                                            std::size_t limit);

// read_small_file, with an error taken as none.
std::optional<std::string> read_bounded(const std::filesystem::path& path, std::size_t limit);

// Up to `limit` bytes from a descriptor until its end; none when it holds more, cannot be read,
// or has not ended by `deadline`.
std::optional<std::string> read_bounded(int fd, std::size_t limit, const Deadline& deadline);

}  // namespace murl
