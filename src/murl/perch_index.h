// Remembers which perch owns a session, so that the idle hook, which runs on every Stop, reads
// one perch record instead of every perch's; and how far a scan for a session's perch that ran
// out of time got, so that the next Stop goes on from there. Both are only hints: a remembered
// perch is used while the owner rule would still choose it, and a damaged file costs a scan.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "murl/deadline.h"
#include "murl/perch.h"

namespace murl {

// "$home/.murl-perch-index": small files named by a hash of the session id, one naming the
// session's perch and, while a scan for it is unfinished, one holding that scan's progress.
// Nothing is written through a link, and each file is made anew, never written in place.
std::filesystem::path perch_index_path(const std::filesystem::path& home);

// The perch the index names for `session_id` while the owner rule would still choose it: it is
// ready, its record names the session, and its instance runs if it ran when it was remembered
// (one that did not run then was chosen among perches none of whose instances ran).
std::optional<Perch> find_remembered_perch(const std::filesystem::path& home,
                                           std::string_view session_id);

// The scan for `session_id`'s perch, going on from where the last one kept in the index ran out
// of time. Writes nothing.
PerchScan resume_scan(const std::filesystem::path& home, std::string_view session_id,
                      const Deadline& deadline, LinkedRecords linked);

// Why the index cannot keep what a search finds, when the reason is one its user can mend: an
// index that another user (root, in an earlier run) left, or that another user can write, with
// what to run. Empty otherwise: a read-only home, for one, keeps nothing and needs no word.
std::string why_index_is_not_kept(const std::filesystem::path& home);

// The owner of `session_id` (owner_of), looked up through the index first. A scan that runs out
// of time keeps its progress for the next Stop; one that ends drops it, and the owner it finds is
// remembered, when entries whose perch is gone are dropped too, a bounded number at a time, so
// that the index does not grow with every session ever seen. Failing to write is not an error.
PerchSearch find_perch_indexed(const std::filesystem::path& home, std::string_view session_id,
                               const Deadline& deadline);

}  // namespace murl
