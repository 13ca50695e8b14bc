// `murl version-remind <version>`: records a version in the sentinel, an older one included, so
// that the next idle run announces the change from that version.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "murl/deadline.h"
#include "support/result.h"

namespace murl {

// Refuses a text that is not a semantic version (the error names semver) before touching any
// file; otherwise replaces the sentinel in `home` (QOB_HOME; none when unset) atomically, under
// the home lock, waiting for it no later than `deadline`. The new sentinel is a change of its own:
// a delivery an earlier run left unfinished is dropped, so that this one is announced.
support::Status version_remind(const std::optional<std::filesystem::path>& home,
                               std::string_view version, const Deadline& deadline);

}  // namespace murl
