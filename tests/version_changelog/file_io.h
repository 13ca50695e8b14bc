// Whole-file access for fixtures and judgements, beside support/whole_file.h's reads and writes.
#pragma once

#include <filesystem>
#include <string_view>

namespace version_changelog {

// As support::write_file, but stops the case with the unexpected-error report on failure.
void write_file_or_stop(const std::filesystem::path& path, std::string_view bytes);

// Whether the file system gives metadata for the path, following links. Any failure to get it,
// whatever the reason, counts as absent.
bool has_metadata(const std::filesystem::path& path);

}  // namespace version_changelog
