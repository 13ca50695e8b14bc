// The sentinel `last-seen-version.json` in the home directory: written before a run, read back
// after it. Writers create or truncate the file and stop the case on any error; the reader
// never stops it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace version_changelog {

// {"version":"<version>"}, the version put in verbatim (20 bytes for 1.10.9).
void write_sentinel(const std::filesystem::path& home, std::string_view version);

// `contents` byte for byte, for sentinels the tool must treat as unusable.
void write_raw_sentinel(const std::filesystem::path& home, std::string_view contents);

// The whole file as stored, or none when it cannot be read or is not valid UTF-8. An empty
// file is an empty text.
std::optional<std::string> read_sentinel(const std::filesystem::path& home);

}  // namespace version_changelog
