// Replacing a file so that readers, and a crash at any moment, see either the old content or the
// new content whole, never a part.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "support/result.h"

namespace murl {

// Writes `content` to a temporary file beside `target`, flushes it to disk, renames it over
// `target`, then flushes the directory: on success the new content survives a power loss, and so
// does every earlier change of names in that directory. A symbolic link at `target` is replaced,
// not written through, and an empty directory there is removed first; a directory that holds
// anything is murl's to name, not to remove. The temporary file is "<name>.XXXXXX" for a hidden
// target, ".<name>.XXXXXX" for another, X being letters and digits. An error after the rename
// leaves the new content in place, durable or not.
support::Status replace_file(const std::filesystem::path& target, std::string_view content);

// Removes `target` (a name, not what a link there points to; an empty directory too), then
// flushes its directory: on success it stays removed after a power loss. Nothing being there is no
// error, and the flush then makes durable a removal an earlier run made and did not flush.
support::Status remove_file(const std::filesystem::path& target);

// Why replace_file and remove_file cannot clear what is at `target`: it is a directory that is
// not empty (or cannot be looked into). Empty when they can.
std::string why_not_clearable(const std::filesystem::path& target);

// Removes the temporary files that replace_file left for `targets` (names of files in the
// directory open as `directory`) when a run ended before renaming them. Only for a caller that
// holds the lock under which every replacement of these targets is made: no live run can own one
// then. Looks at a bounded number of entries. An error when the directory could not be listed:
// the caller then writes nothing, so that a later run under the lock tries again.
support::Status remove_stale_temporaries(const std::filesystem::path& path, int directory,
                                         std::initializer_list<std::string_view> targets);

}  // namespace murl
