// Replacing a file so that readers, and a crash at any moment, see either the old content or the
// new content whole, never a part.
#pragma once

#include <filesystem>
#include <string_view>

#include "support/result.h"

namespace murl {

// Writes `content` to a temporary file beside `target`, flushes it to disk, then renames it over
// `target`. A symbolic link at `target` is replaced, not written through.
support::Status replace_file(const std::filesystem::path& target, std::string_view content);

}  // namespace murl
