// The sentinel "last-seen-version.json" in the home directory records the last version murl
// announced, as the compact object {"version":"X"}.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "murl/semver.h"
#include "support/result.h"

namespace murl {

std::filesystem::path sentinel_path(const std::filesystem::path& home);

// The version a sentinel's text records; none when it is not a JSON object with a `version`
// text that is a semantic version.
std::optional<Semver> parse_sentinel(std::string_view text);

// The recorded version; none when the file is missing, unreadable, larger than a sentinel can
// be, or its text records none.
std::optional<Semver> read_sentinel(const std::filesystem::path& home);

// Names this instance of the sentinel file (device, inode, modification time, size): every
// rewrite makes a new file, so the name changes with every recorded version, even a repeated
// one. Empty when the file cannot be looked at.
std::string sentinel_identity(const std::filesystem::path& home);

// {"version":"X"}, with no white space and no line end.
std::string sentinel_text(const Semver& version);

// Replaces the sentinel whole and atomically with the text for `version`.
support::Status write_sentinel(const std::filesystem::path& home, const Semver& version);

}  // namespace murl
