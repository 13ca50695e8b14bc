// Temporary directories named after the process that made them, so that what a run ended by
// SIGKILL left behind (CTest's TIMEOUT kills a test so) is removed by the next run instead of
// piling up: "<tmp>/<prefix><owner>-XXXXXX", where <owner> names this process by its pid
// namespace, pid and start time, "4026531836.1234.56789".
#pragma once

#include <string>
#include <string_view>

namespace caserun {

// The prefix to give TempDir::create for a directory that names this process as its owner:
// `prefix`, the owner, "-".
std::string owned_prefix(std::string_view prefix);

// Removes each "<tmp>/<prefix><owner>-XXXXXX" directory (TempDir's <tmp>) of this user whose
// owner, in this pid namespace, no longer runs: not a file, a link, another user's directory, a
// directory of another pid namespace or of a process that still runs. Names on standard error what
// it cannot remove, as TempDir does.
void remove_ones_left_by_ended_runs(std::string_view prefix);

}  // namespace caserun
