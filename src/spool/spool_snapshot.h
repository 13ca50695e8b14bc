// A read-only snapshot of a perch's spool: its committed content, copied into memory and opened
// there, so that a reader writes, creates, locks and chowns nothing in the perch, never waits on
// a writer, and still sees what a writer committed to its write-ahead log.
//
// It follows SQLite's "Database File Format" (https://www.sqlite.org/fileformat2.html: the header,
// the page size, the hot journal) and, in its section on the WAL file format, the frame headers,
// their salts and cumulative checksums, and which frames are committed. SQLite's own read-only
// modes do not serve `murl status`: SQLITE_OPEN_READONLY and "mode=ro" URIs still take locks,
// wait on a writer, write the -shm index when they can, and stop at a hot journal they cannot roll
// back (or roll it back, opened by its owner); an "immutable=1" URI trusts the file never to
// change, and reads torn pages while a writer commits.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "murl/deadline.h"
#include "support/result.h"
#include "support/sqlite_handles.h"

namespace murl {

// The most of the database, or of its write-ahead log, that a snapshot reads: a spool holds a
// few notices, and a file far larger is no spool murl keeps.
inline constexpr std::size_t kMaxSnapshotFileBytes = std::size_t{64} << 20;

struct SpoolSnapshot {
  // A read-only in-memory database that owns its bytes. Temporary storage stays in memory; the
  // caller installs its own progress handler before it runs a statement.
  support::SqliteDatabase database;
};

// The committed content of the spool `name` ("spool.db") in the directory open at `directory`:
// the database file with the committed frames of its `-wal` applied. None when there is no such
// file. An error, naming the file and why, when the content cannot be told: a file there is no
// regular file (never waited on) or is larger than kMaxSnapshotFileBytes, its `-journal` could be
// hot (the database may hold pages of a transaction that is to be rolled back), the files kept
// changing under the read until the deadline or a few retries passed, or a read failed. Files are
// opened relative to `directory`, no link followed; nothing there is written, created or locked.
support::Result<std::optional<SpoolSnapshot>> read_spool_snapshot(int directory,
                                                                  std::string_view name,
                                                                  const Deadline& deadline);

}  // namespace murl
