#include "spool/spool.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "murl/deadline.h"
#include "spool/checked_open.h"
#include "spool/spool_directory.h"
#include "spool/spool_snapshot.h"
#include "support/sqlite_handles.h"
#include "support/system_error.h"
#include "support/unique_fd.h"

namespace murl {
namespace {

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS messages ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "from_id TEXT NOT NULL, "
    "body TEXT NOT NULL)";
constexpr const char* kCreateDelivered =
    "CREATE TABLE IF NOT EXISTS delivered_once (key TEXT PRIMARY KEY) WITHOUT ROWID";
constexpr const char* kClaimKey = "INSERT INTO delivered_once (key) VALUES (?1)";
constexpr const char* kInsert = "INSERT INTO messages (from_id, body) VALUES (?1, ?2)";
constexpr const char* kLatest =
    "SELECT id, body FROM messages WHERE from_id = ?1 ORDER BY id DESC LIMIT 1";
constexpr const char* kLookUp = "SELECT 1 FROM delivered_once WHERE key = ?1";
constexpr const char* kKeyTableExists =
    "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'delivered_once'";
// The first bytes of every SQLite database file, its terminating NUL included.
constexpr char kDatabaseHeader[] = "SQLite format 3";
// The files SQLite writes for a spool: the database and those beside it.
constexpr const char* kSpoolFileSuffixes[] = {"", "-journal", "-wal", "-shm"};
// Virtual machine steps between two looks at the deadline: some microseconds of work.
constexpr int kProgressSteps = 1000;

support::Error failure(const std::filesystem::path& spool, std::string_view step, sqlite3* db) {
  const auto& refused = SpoolDirectory::refusal();
  const std::string why = !refused.empty() ? "refused, " + refused
                          : db != nullptr  ? sqlite3_errmsg(db)
                                           : "out of memory";
  return {"spool " + spool.string() + ": " + std::string(step) + ": " + why};
}

bool execute(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool bind(sqlite3_stmt* statement, int index, std::string_view text) {
  return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                           SQLITE_STATIC) == SQLITE_OK;
}

// `sql` prepared with text parameters bound to ?1, ?2...; none when that fails.
support::SqliteStatement prepared(sqlite3* db, const char* sql,
                                  std::initializer_list<std::string_view> parameters) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) return nullptr;
  support::SqliteStatement statement(raw);
  int index = 0;
  for (const auto parameter : parameters) {
    if (!bind(raw, ++index, parameter)) return nullptr;
  }
  return statement;
}

// Runs one statement; gives the number of rows it changed, or -1.
int run(sqlite3* db, const char* sql, std::initializer_list<std::string_view> parameters) {
  const auto statement = prepared(db, sql, parameters);
  return statement && sqlite3_step(statement.get()) == SQLITE_DONE ? sqlite3_changes(db) : -1;
}

// Whether a query yields a row: 1 yes, 0 no, -1 failed.
int yields_row(sqlite3* db, const char* sql, std::initializer_list<std::string_view> parameters) {
  const auto statement = prepared(db, sql, parameters);
  if (!statement) return -1;
  switch (sqlite3_step(statement.get())) {
    case SQLITE_ROW:
      return 1;
    case SQLITE_DONE:
      return 0;
    default:
      return -1;
  }
}

// Claims the key and, when no message was appended under it before, appends the message; in one
// transaction that holds the write lock, so that no other writer comes between. The key is looked
// up, not left to a constraint: a table that another program or an older schema made may lack
// the uniqueness an INSERT OR IGNORE would rest on.
bool deliver_once(sqlite3* db, std::string_view once_key, std::string_view from_id,
                  std::string_view body) {
  if (!execute(db, kCreateTable) || !execute(db, kCreateDelivered)) return false;
  const int delivered = yields_row(db, kLookUp, {once_key});
  if (delivered != 0) return delivered == 1;
  return run(db, kClaimKey, {once_key}) == 1 && run(db, kInsert, {from_id, body}) == 1;
}

// The progress handler: a statement still running at the deadline is interrupted, whatever the
// spool's own triggers and views make it do.
int past_deadline(void* deadline) { return static_cast<const Deadline*>(deadline)->passed(); }

// Every statement on `db` is interrupted at `deadline`, which must outlive the connection: the
// spool's own triggers and views run within the run's budget too. Temporary storage stays in
// memory, so that nothing is made outside the perch.
void bound_by(sqlite3* db, const Deadline& deadline) {
  sqlite3_progress_handler(db, kProgressSteps, past_deadline,
                           const_cast<Deadline*>(&deadline));  // NOLINT: only read
  // Fails only on a file that is no database, which the first statement then reports.
  (void)execute(db, "PRAGMA temp_store = MEMORY");
}

// Opens the spool in `directory` with `flags`, bound by `deadline`, until which a busy spool is
// waited for. SQLite gets the name that reaches only `directory`, which must outlive the
// connection.
support::Result<support::SqliteDatabase> open_spool(
    [[maybe_unused]] const SpoolDirectory& directory, const std::filesystem::path& spool, int flags,
    const Deadline& deadline) {
  const auto name = SpoolDirectory::sqlite_name(spool.filename().native());
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(
      name.c_str(), &raw,
      flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOFOLLOW, nullptr);
  support::SqliteDatabase db(raw);
  if (opened != SQLITE_OK) return failure(spool, "open", raw);
  sqlite3_busy_timeout(raw, static_cast<int>(deadline.remaining().count()));
  bound_by(raw, deadline);
  return db;
}

// Whether the last error on `db` says that its file is no database or a damaged one: no retry
// mends that.
bool is_damaged(sqlite3* db) {
  const int code = sqlite3_errcode(db);
  return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

support::Error cannot_tell(const std::filesystem::path& spool, std::string_view why) {
  return {"spool " + spool.string() +
          ": cannot tell whether it holds the notice: " + std::string(why)};
}

// Whether the spool open as `db` holds `key`. A file that has no table of keys holds none: murl
// could not have committed to it. One that is no database, or is damaged, holds none that could be
// read, and takes none.
support::Result<Held> look_up(sqlite3* db, const std::filesystem::path& spool,
                              std::string_view key) {
  const auto unknown = [&] { return cannot_tell(spool, sqlite3_errmsg(db)); };
  switch (yields_row(db, kKeyTableExists, {})) {
    case 0:
      return Held::no;
    case 1:
      break;
    default:
      if (is_damaged(db)) return Held::damaged;
      return unknown();
  }
  switch (yields_row(db, kLookUp, {key})) {
    case 0:
      return Held::no;
    case 1:
      return Held::yes;
    default:
      if (is_damaged(db)) return Held::damaged;
      return unknown();
  }
}

// Whether it is certain, after `spool`'s directory could not be opened, that it holds no spool
// murl committed to: the directory is gone, or is no directory of its own (a link now). Anything
// else (no permission, too many open files, an I/O error) leaves it unknown.
bool directory_certainly_gone(const std::filesystem::path& spool) {
  struct stat info {};
  if (::lstat(spool.parent_path().c_str(), &info) != 0) return errno == ENOENT || errno == ENOTDIR;
  return !S_ISDIR(info.st_mode);
}

// The spool's committed content, read into memory without writing, creating or locking anything
// in the perch; none when there is no spool. The connection is bound by `deadline`.
support::Result<std::optional<SpoolSnapshot>> snapshot(const SpoolDirectory& directory,
                                                       const std::filesystem::path& spool,
                                                       const Deadline& deadline) {
  auto read = read_spool_snapshot(directory.fd(), spool.filename().native(), deadline);
  if (read && *read) bound_by((*read)->database.get(), deadline);
  return read;
}

support::Result<Held> look_up_read_only(const SpoolDirectory& directory,
                                        const std::filesystem::path& spool, std::string_view key,
                                        const Deadline& deadline) {
  const auto read = snapshot(directory, spool, deadline);
  if (!read) return cannot_tell(spool, read.message());
  if (!*read) return Held::no;
  return look_up((*read)->database.get(), spool, key);
}

}  // namespace

std::filesystem::path spool_path(const std::filesystem::path& perch_directory) {
  return perch_directory / "spool.db";
}

support::Status enqueue_message_once(const std::filesystem::path& spool, std::string_view once_key,
                                     std::string_view from_id, std::string_view body,
                                     std::chrono::milliseconds busy_timeout, bool* began) {
  if (began != nullptr) *began = false;
  const auto deadline = Deadline::after(busy_timeout);
  const auto directory = SpoolDirectory::open(spool.parent_path());
  if (!directory) return support::Error{"spool " + spool.string() + ": " + directory.message()};
  auto db = open_spool(*directory, spool, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, deadline);
  if (!db) return db.error();
  sqlite3* raw = db->get();

  // EXTRA also flushes the journal's removal, the commit point, to disk before COMMIT returns:
  // what murl does next (the sentinel) must not reach the disk while the commit may be undone.
  if (!execute(raw, "PRAGMA synchronous = EXTRA")) return failure(spool, "set synchronous", raw);
  // IMMEDIATE takes the write lock up front, so the busy timeout covers the whole transaction.
  if (!execute(raw, "BEGIN IMMEDIATE")) return failure(spool, "begin", raw);
  if (began != nullptr) *began = true;
  if (!deliver_once(raw, once_key, from_id, body)) {
    const auto error = failure(spool, "insert", raw);
    execute(raw, "ROLLBACK");
    return error;
  }
  if (!execute(raw, "COMMIT")) {
    const auto error = failure(spool, "commit", raw);
    execute(raw, "ROLLBACK");
    return error;
  }
  return {};
}

support::Result<Held> holds_message_under(const std::filesystem::path& spool,
                                          std::string_view once_key,
                                          std::chrono::milliseconds busy_timeout,
                                          SpoolAccess access) {
  const auto deadline = Deadline::after(busy_timeout);
  const auto directory = SpoolDirectory::open(spool.parent_path());
  if (!directory) {
    if (directory_certainly_gone(spool)) return Held::no;
    return cannot_tell(spool, directory.message());
  }
  struct stat info {};
  if (::fstatat(directory->fd(), spool.filename().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return Held::no;
    return cannot_tell(spool, support::describe_errno(errno));
  }
  // murl commits only to a regular file.
  if (!S_ISREG(info.st_mode)) return Held::no;
  if (access == SpoolAccess::read_only) {
    return look_up_read_only(*directory, spool, once_key, deadline);
  }
  if (auto db = open_spool(*directory, spool, SQLITE_OPEN_READWRITE, deadline)) {
    auto held = look_up(db->get(), spool, once_key);
    if (held || SpoolDirectory::refusal().empty()) return held;
  } else if (SpoolDirectory::refusal().empty()) {
    return cannot_tell(spool, db.message());
  }
  // A spool with a file murl will not write (another link, another owner) is still read, from a
  // copy that writes nothing.
  return look_up_read_only(*directory, spool, once_key, deadline);
}

support::Result<bool> spool_takes_messages(const std::filesystem::path& spool) {
  const auto directory = SpoolDirectory::open(spool.parent_path());
  if (!directory) {
    if (directory_certainly_gone(spool)) return false;
    return support::Error{"spool " + spool.string() + ": " + directory.message()};
  }
  bool beside = false;  // a journal or log, whose content a writer applies before it reads
  for (const char* suffix : kSpoolFileSuffixes) {
    const auto name = spool.filename().native() + suffix;
    struct stat info {};
    if (::fstatat(directory->fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return support::system_error("spool", spool.native() + suffix, errno);
    }
    if (S_ISLNK(info.st_mode) || why_refused(directory->fd(), info) != nullptr) return false;
    beside = beside || *suffix != '\0';
  }
  // A writer rolls a journal back, or reads a log, first: the database's own bytes may not be
  // what it finds.
  if (beside) return true;
  // An empty file, or none, becomes a database; any other file must already be one.
  const support::UniqueFd file(::openat(directory->fd(), spool.filename().c_str(),
                                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return errno == ENOENT;
  char header[sizeof kDatabaseHeader] = {};
  const ssize_t got = ::pread(file.get(), header, sizeof header, 0);
  if (got < 0) return support::system_error("read", spool, errno);
  return got == 0 || (static_cast<std::size_t>(got) == sizeof header &&
                      std::memcmp(header, kDatabaseHeader, sizeof header) == 0);
}

support::Result<std::optional<SpoolMessage>> latest_message(
    const std::filesystem::path& spool, std::string_view from_id,
    std::chrono::milliseconds busy_timeout) {
  const auto deadline = Deadline::after(busy_timeout);
  const auto directory = SpoolDirectory::open(spool.parent_path());
  if (!directory) {
    if (directory_certainly_gone(spool)) return std::optional<SpoolMessage>();
    return support::Error{"spool " + spool.string() + ": " + directory.message()};
  }
  const auto read = snapshot(*directory, spool, deadline);
  if (!read) return read.error();
  if (!*read) return std::optional<SpoolMessage>();
  sqlite3* db = (*read)->database.get();
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, kLatest, -1, &raw, nullptr) != SQLITE_OK) {
    // A spool without the table has no message; any other failure is one.
    if (sqlite3_errcode(db) == SQLITE_ERROR) return std::optional<SpoolMessage>();
    return failure(spool, "read", db);
  }
  const support::SqliteStatement statement(raw);
  if (!bind(raw, 1, from_id)) return failure(spool, "read", db);
  switch (sqlite3_step(raw)) {
    case SQLITE_DONE:
      return std::optional<SpoolMessage>();
    case SQLITE_ROW: {
      const auto* body = reinterpret_cast<const char*>(sqlite3_column_text(raw, 1));
      return std::optional(SpoolMessage{sqlite3_column_int64(raw, 0), body ? body : ""});
    }
    default:
      return failure(spool, "read", db);
  }
}

}  // namespace murl
