// Removing a directory and everything in it with one descriptor at a time: a run whose open-file
// limit is nearly used up (ulimit -n 7, or 1,018 descriptors inherited under 1,024) still removes
// the sandboxes of its cases.
#pragma once

#include <filesystem>
#include <system_error>

#include "support/unique_fd.h"

namespace caserun {

// Removes `path` and, when it is a directory, what it holds, never following a symbolic link.
// `opened`, when valid, is `path` opened as a directory, read in place of opening it again (so
// that a directory whose owner holds it open is removed without any descriptor more) while it is
// still the directory at `path`; it is closed before anything else is opened. Each directory is
// read to its end and closed before anything in it is removed, so that no more than one
// descriptor is open at any time. The error is the first that stopped a removal (a path that is
// already gone is none); what could be removed is gone all the same. May throw std::bad_alloc.
std::error_code remove_tree(const std::filesystem::path& path, support::UniqueFd opened = {});

}  // namespace caserun
