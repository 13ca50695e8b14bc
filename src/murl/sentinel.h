// The sentinel "last-seen-version.json" in the home directory records the last version murl
// announced, as the compact object {"version":"X"}.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "murl/semver.h"
#include "support/result.h"

namespace murl {

std::filesystem::path sentinel_path(const std::filesystem::path& home);

// The recorded version; none when the file is missing, unreadable, larger than a sentinel can
// be, not a JSON object, or without a `version` text that is a semantic version.
std::optional<Semver> read_sentinel(const std::filesystem::path& home);

// {"version":"X"}, with no white space and no line end.
std::string sentinel_text(const Semver& version);

// Replaces the sentinel whole and atomically with the text for `version`.
support::Status write_sentinel(const std::filesystem::path& home, const Semver& version);

}  // namespace murl
