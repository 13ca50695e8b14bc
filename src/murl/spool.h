// A perch's spool: the SQLite database "spool.db" in the perch directory, whose table `messages`
// (id ascending with age, from_id, body) carries messages to the instance.
#pragma once

#include <filesystem>
#include <string_view>

#include "support/result.h"

namespace murl {

std::filesystem::path spool_path(const std::filesystem::path& perch_directory);

// Appends one message in its own transaction, creating the database and the table if missing.
// When the status is ok the row is committed; otherwise nothing was added.
support::Status enqueue_message(const std::filesystem::path& spool, std::string_view from_id,
                                std::string_view body);

}  // namespace murl
