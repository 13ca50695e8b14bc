// The sentinel "last-seen-version.json" in the home directory records the last version murl
// announced, as the compact object {"version":"X"}.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "murl/semver.h"
#include "support/result.h"

namespace murl {

std::filesystem::path sentinel_path(const std::filesystem::path& home);

// A sentinel is some twenty bytes; a file far larger is not one.
inline constexpr std::size_t kMaxSentinelBytes = std::size_t{64} * 1024;

// The version a sentinel's text records; none when it is not a JSON object with a `version`
// text that is a semantic version.
std::optional<Semver> parse_sentinel(std::string_view text);

// The same, with why a text records none, for a person ("not JSON", ...).
support::Result<Semver> parse_sentinel_or_why(std::string_view text);

// The recorded version; none when there is no sentinel file, it is no regular file, it is larger
// than a sentinel can be, or its text records none: each of these is a first install. An error
// when the file is there but cannot be read: what it records is unknown, so nothing may be based
// on it.
support::Result<std::optional<Semver>> read_sentinel(const std::filesystem::path& home);

// {"version":"X"}, with no white space and no line end.
std::string sentinel_text(const Semver& version);

// Replaces the sentinel whole and atomically with the text for `version`.
support::Status write_sentinel(const std::filesystem::path& home, const Semver& version);

}  // namespace murl
