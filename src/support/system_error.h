// system_error: the message of a failed system call, saying what failed, on what, and why
// ("open last-seen-version.json: Permission denied").
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "support/result.h"

namespace support {

// The text of an errno value. std::generic_category gives the C library's text without
// strerror's shared buffer, so threads may call it at once.
inline std::string describe_errno(int error) { return std::generic_category().message(error); }

// `error` is errno as the failed call left it, taken before anything else could change it.
inline Error system_error(std::string_view what, int error) {
  return Error{std::string(what) + ": " + describe_errno(error)};
}

inline Error system_error(std::string_view what, const std::filesystem::path& path, int error) {
  return Error{std::string(what) + " " + path.string() + ": " + describe_errno(error)};
}

}  // namespace support
