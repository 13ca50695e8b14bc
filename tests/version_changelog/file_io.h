// Whole-file access for fixtures and judgements, with the system's reason in every error.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

namespace version_changelog {

// Creates or truncates the file and writes all of `bytes`; never creates directories.
support::Status write_file(const std::filesystem::path& path, std::string_view bytes);

// As write_file, but stops the case with the unexpected-error report on failure.
void write_file_or_stop(const std::filesystem::path& path, std::string_view bytes);

// The file's bytes, or why they could not be read (a directory, for one, cannot).
support::Result<std::string> read_file(const std::filesystem::path& path);

// Whether the file system gives metadata for the path, following links. Any failure to get it,
// whatever the reason, counts as absent.
bool has_metadata(const std::filesystem::path& path);

}  // namespace version_changelog
