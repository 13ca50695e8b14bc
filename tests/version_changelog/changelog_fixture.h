// The changelog `CHANGELOG.md` in the plugin root, from which the tool builds its notice: six
// releases, 1.10.10 down to 1.10.5, so that 1.10.9 is one step and 1.10.5 five steps behind.
#pragma once

#include <filesystem>

namespace version_changelog {

// Creates or truncates the file and writes the fixed 312 bytes (25 lines, each ended by a line
// feed) in one write; stops the case on any error.
void write_changelog(const std::filesystem::path& plugin_root);

}  // namespace version_changelog
