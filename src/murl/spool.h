// A perch's spool: the SQLite database "spool.db" in the perch directory, whose table `messages`
// (id ascending with age, from_id, body) carries messages to the instance.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace murl {

std::filesystem::path spool_path(const std::filesystem::path& perch_directory);

// Appends one message in its own transaction, creating the database and its tables if missing,
// unless a message was appended under `once_key` before: a run that ended after committing its
// message, and before it could record that elsewhere, is then not delivered twice on the retry.
// When the status is ok the message is committed (now or before); otherwise nothing was added.
// Another connection that holds the spool is waited for up to `busy_timeout`. Nothing is written
// through a link: a spool that is one is refused (links above its directory, such as a home that
// is one, are resolved first), and so is one whose database or journal has other hard links.
support::Status enqueue_message_once(const std::filesystem::path& spool, std::string_view once_key,
                                     std::string_view from_id, std::string_view body,
                                     std::chrono::milliseconds busy_timeout);

// Whether a message was appended under `once_key`, where that is certain: false for a spool that
// is not there or cannot hold one (no regular file, one with other hard links, one that cannot be
// opened for writing, no database, no such table). An error while
// it cannot be known (another connection holds the spool past `busy_timeout`, a read fails). A
// journal that a failed writer left behind is rolled back first, as any writer would.
// `read_only`: nothing is written, not even a journal's rollback, for a caller that must change
// nothing (`murl status`); a spool with a journal left behind then cannot be read.
enum class SpoolAccess { read_write, read_only };
support::Result<bool> holds_message_under(const std::filesystem::path& spool,
                                          std::string_view once_key,
                                          std::chrono::milliseconds busy_timeout,
                                          SpoolAccess access = SpoolAccess::read_write);

struct SpoolMessage {
  std::int64_t id = 0;
  std::string body;
};

// The newest message from `from_id`, read without writing anything: none when there is no spool,
// no such table or no such message. Another connection's write is waited for up to
// `busy_timeout`; a spool that is a link is refused.
support::Result<std::optional<SpoolMessage>> latest_message(const std::filesystem::path& spool,
                                                            std::string_view from_id,
                                                            std::chrono::milliseconds busy_timeout);

}  // namespace murl
