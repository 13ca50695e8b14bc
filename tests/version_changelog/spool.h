// Reads of a perch's SQLite spool home/murlery/<murl_id>/spool.db after the tool's run. Neither
// read stops a case: a missing spool, an unopenable file, a missing table or an unreadable value
// all give none or 0, and the case judges what that means. Neither creates the file: a spool
// that is absent is not opened at all. Each call opens and closes its own connection
// (test_support::Spool).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "test_support/spool.h"

namespace version_changelog {

// The id is used unchanged.
using test_support::spool_path;

// The body of the version-change message with the greatest id, when it is stored as TEXT and is
// valid UTF-8; unchanged, white space included.
std::optional<std::string> latest_version_change_body(const std::filesystem::path& home,
                                                      std::string_view murl_id);

// How many version-change messages the spool holds; 0 when that cannot be told.
std::int64_t version_change_count(const std::filesystem::path& home, std::string_view murl_id);

}  // namespace version_changelog
