// Remembers which perch owns a session, so that the idle hook, which runs on every Stop, reads
// one perch record instead of every perch's. A remembered name is only a hint: it is used while
// that perch is ready and still records the session; otherwise the perches are scanned again.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "murl/deadline.h"
#include "murl/perch.h"

namespace murl {

// "$home/.murl-perch-index": one small file per session, named by a hash of the session id and
// holding the perch's directory name. Nothing is written through an index that is a link.
std::filesystem::path perch_index_path(const std::filesystem::path& home);

// The perch the index names for `session_id`, when it is one that find_perch would accept.
std::optional<Perch> find_remembered_perch(const std::filesystem::path& home,
                                           std::string_view session_id);

// The perch that records `session_id`, as find_perch gives it, looked up through the index first.
// A perch found by scanning is remembered, and entries whose perch is gone are dropped then, a
// bounded number at a time, so that the index does not grow with every session ever seen.
// Failing to remember is not an error; a scan that gave up leaves the index as it was.
PerchSearch find_perch_indexed(const std::filesystem::path& home, std::string_view session_id,
                               const Deadline& deadline);

}  // namespace murl
