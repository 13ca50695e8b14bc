// A perch's spool: the SQLite database "spool.db" in the perch directory, whose table `messages`
// (id ascending with age, from_id, body) carries messages to the instance.
// This is the spool room's one header for the rest of murl: the bound directory
// (spool_directory.h) and the snapshot (spool_snapshot.h) are its own. What a file under the home
// is checked for as it opens (checked_open.h) murl's other files under the home share.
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
// Another connection that holds the spool is waited for up to `busy_timeout`, and every statement,
// the spool's own triggers included, is interrupted then. Nothing is written through a link: each
// file SQLite opens for the spool (database, journal, WAL, shared memory) is checked as it is
// opened and refused when it is a link, no regular file, has other hard links or belongs to
// another user (links above its directory, such as a home that is one, are resolved first).
// Once-only does not rest on the spool's constraints: the key is looked up in the transaction
// that appends. On failure `began`, when given, tells whether the transaction began: a key that
// no earlier run used is certainly not in the spool when it did not.
support::Status enqueue_message_once(const std::filesystem::path& spool, std::string_view once_key,
                                     std::string_view from_id, std::string_view body,
                                     std::chrono::milliseconds busy_timeout, bool* began = nullptr);

// A certain answer to whether a spool holds a message; where it cannot be told, the look-up gives
// an error instead, so that "unknown" is never taken for "no". `damaged`: the file is no database
// or a damaged one, which holds no message anyone can read and can never take one.
enum class Held { yes, no, damaged };

// Whether a message was appended under `once_key`. No only where that is certain: the spool's
// directory or file is gone or is no directory or regular file of its own, or it has no table of
// keys; damaged where SQLite finds it no database or a malformed one. An error wherever it cannot
// be told: the directory cannot be opened (no permission, too many open files), another connection
// holds the spool past `busy_timeout`, a read fails. A spool murl will not write (another link,
// another owner) is still read, from a copy of what it has committed. `read_write`: a journal that
// a failed writer left behind is rolled back first, as any writer would. `read_only`: the spool is
// only ever read from such a copy, for a caller that must change nothing (`murl status`); a spool
// whose journal a writer left behind then cannot be told.
enum class SpoolAccess { read_write, read_only };
support::Result<Held> holds_message_under(const std::filesystem::path& spool,
                                          std::string_view once_key,
                                          std::chrono::milliseconds busy_timeout,
                                          SpoolAccess access = SpoolAccess::read_write);

// Whether a message appended now could be committed to the spool, as far as its files tell: no
// when its directory is gone or a link, or a file SQLite would open for it would be refused (see
// enqueue_message_once), or the database file is no SQLite database; an error when it cannot be
// told. Only looks: a notice delivery and `murl status` decide alike where a delivery goes.
support::Result<bool> spool_takes_messages(const std::filesystem::path& spool);

struct SpoolMessage {
  std::int64_t id = 0;
  std::string body;
};

// The newest message from `from_id` that is committed, read from a copy of the spool without
// writing, creating or locking anything: none when there is no spool, no such table or no such
// message. A spool that is a link is refused; one whose journal a writer left behind, or that
// keeps changing until `busy_timeout`, cannot be read.
support::Result<std::optional<SpoolMessage>> latest_message(const std::filesystem::path& spool,
                                                            std::string_view from_id,
                                                            std::chrono::milliseconds busy_timeout);

}  // namespace murl
