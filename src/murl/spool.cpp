#include "murl/spool.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "murl/spool_directory.h"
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
constexpr const char* kClaimKey = "INSERT OR IGNORE INTO delivered_once (key) VALUES (?1)";
constexpr const char* kInsert = "INSERT INTO messages (from_id, body) VALUES (?1, ?2)";

support::Error failure(const std::filesystem::path& spool, std::string_view step, sqlite3* db) {
  return {"spool " + spool.string() + ": " + std::string(step) + ": " +
          (db ? sqlite3_errmsg(db) : "out of memory")};
}

bool execute(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool bind(sqlite3_stmt* statement, int index, std::string_view text) {
  return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                           SQLITE_STATIC) == SQLITE_OK;
}

// Runs one statement with text parameters; gives the number of rows it changed, or -1.
int run(sqlite3* db, const char* sql, std::initializer_list<std::string_view> parameters) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) return -1;
  const support::SqliteStatement statement(raw);
  int index = 0;
  for (const auto parameter : parameters) {
    if (!bind(raw, ++index, parameter)) return -1;
  }
  return sqlite3_step(raw) == SQLITE_DONE ? sqlite3_changes(db) : -1;
}

// Claims the key and, when it was free, appends the message.
bool deliver_once(sqlite3* db, std::string_view once_key, std::string_view from_id,
                  std::string_view body) {
  if (!execute(db, kCreateTable) || !execute(db, kCreateDelivered)) return false;
  const int claimed = run(db, kClaimKey, {once_key});
  if (claimed <= 0) return claimed == 0;  // 0: delivered before
  return run(db, kInsert, {from_id, body}) == 1;
}

// The files SQLite writes for a spool: the database and those beside it.
constexpr const char* kSpoolFileSuffixes[] = {"", "-journal", "-wal", "-shm"};

// Refuses a spool whose database or journal is no regular file of its own: a hard link writes
// wherever its other names are, and SQLite opens the journal by name, links and all.
support::Status check_spool_files_are_own(const SpoolDirectory& directory,
                                          const std::filesystem::path& spool) {
  for (const char* suffix : kSpoolFileSuffixes) {
    const auto name = spool.filename().native() + suffix;
    struct stat info {};
    if (::fstatat(directory.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return support::system_error("spool", spool.native() + suffix, errno);
    }
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1) {
      return support::Error{"spool " + spool.native() + suffix +
                            ": refused, it is no regular file or has other links"};
    }
  }
  return {};
}

// Whether the spool is in WAL mode (bytes 18 and 19 of its header are 2) while no connection has
// it open: its -wal and -shm files are then not there, since the last connection removes them.
// A reader would make them; with nothing in a log, the file alone is the database.
bool is_wal_at_rest(const SpoolDirectory& directory, const std::filesystem::path& spool) {
  const auto name = spool.filename().native();
  const support::UniqueFd fd(
      ::openat(directory.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  unsigned char header[20];
  if (!fd.valid() || ::pread(fd.get(), header, sizeof header, 0) != sizeof header ||
      header[18] != 2 || header[19] != 2) {
    return false;
  }
  struct stat info {};
  const auto missing = [&](const char* suffix) {
    return ::fstatat(directory.fd(), (name + suffix).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 &&
           errno == ENOENT;
  };
  return missing("-wal") || missing("-shm");
}

// Opens the spool in `directory` with `flags`, refusing a link in its place; `immutable`: read
// as a file no other connection changes. SQLite gets the name that reaches only `directory`,
// which must outlive the connection.
support::Result<support::SqliteDatabase> open_spool(
    [[maybe_unused]] const SpoolDirectory& directory, const std::filesystem::path& spool, int flags,
    std::chrono::milliseconds busy_timeout, bool immutable = false) {
  auto name = SpoolDirectory::sqlite_name(spool.filename().native());
  if (immutable) name = "file:" + name + "?immutable=1";
  sqlite3* raw = nullptr;
  const int opened =
      sqlite3_open_v2(name.c_str(), &raw,
                      flags | (immutable ? SQLITE_OPEN_URI : 0) | SQLITE_OPEN_NOMUTEX |
                          SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOFOLLOW,
                      nullptr);
  support::SqliteDatabase db(raw);
  if (opened != SQLITE_OK) return failure(spool, "open", raw);
  sqlite3_busy_timeout(raw, static_cast<int>(busy_timeout.count()));
  return db;
}

}  // namespace

std::filesystem::path spool_path(const std::filesystem::path& perch_directory) {
  return perch_directory / "spool.db";
}

support::Status enqueue_message_once(const std::filesystem::path& spool, std::string_view once_key,
                                     std::string_view from_id, std::string_view body,
                                     std::chrono::milliseconds busy_timeout) {
  const auto directory = SpoolDirectory::open(spool.parent_path());
  if (!directory) return support::Error{"spool " + spool.string() + ": " + directory.error()};
  if (auto own = check_spool_files_are_own(*directory, spool); !own) return own;
  auto db = open_spool(*directory, spool, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, busy_timeout);
  if (!db) return db.error_value();
  sqlite3* raw = db->get();

  // EXTRA also flushes the journal's removal, the commit point, to disk before COMMIT returns:
  // what murl does next (the sentinel) must not reach the disk while the commit may be undone.
  if (!execute(raw, "PRAGMA synchronous = EXTRA")) return failure(spool, "set synchronous", raw);
  // IMMEDIATE takes the write lock up front, so the busy timeout covers the whole transaction.
  if (!execute(raw, "BEGIN IMMEDIATE")) return failure(spool, "begin", raw);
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

support::Result<bool> holds_message_under(const std::filesystem::path& spool,
                                          std::string_view once_key,
                                          std::chrono::milliseconds busy_timeout,
                                          SpoolAccess access) {
  // A directory that is gone, or is a link now, holds no spool murl could have committed to.
  const auto directory = SpoolDirectory::open(spool.parent_path());
  if (!directory) return false;
  struct stat info {};
  if (::fstatat(directory->fd(), spool.filename().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    return support::system_error("spool", spool, errno);
  }
  // murl commits to no other spool.
  if (!S_ISREG(info.st_mode) || !check_spool_files_are_own(*directory, spool)) return false;
  auto db = access == SpoolAccess::read_write
                ? open_spool(*directory, spool, SQLITE_OPEN_READWRITE, busy_timeout)
                : open_spool(*directory, spool, SQLITE_OPEN_READONLY, busy_timeout,
                             is_wal_at_rest(*directory, spool));
  if (!db) return false;  // no writer could have committed to it either
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db->get(), "SELECT 1 FROM delivered_once WHERE key = ?1", -1, &raw,
                         nullptr) != SQLITE_OK) {
    const int code = sqlite3_errcode(db->get());
    if (code == SQLITE_ERROR || code == SQLITE_NOTADB) return false;  // no table, no database
    return failure(spool, "look up", db->get());
  }
  const support::SqliteStatement statement(raw);
  if (!bind(raw, 1, once_key)) return failure(spool, "look up", db->get());
  switch (sqlite3_step(raw)) {
    case SQLITE_ROW:
      return true;
    case SQLITE_DONE:
      return false;
    default:
      return failure(spool, "look up", db->get());
  }
}

support::Result<std::optional<SpoolMessage>> latest_message(
    const std::filesystem::path& spool, std::string_view from_id,
    std::chrono::milliseconds busy_timeout) {
  // Opening read-only creates nothing, but a spool that is not there is not even opened.
  struct stat info {};
  if (::lstat(spool.c_str(), &info) != 0 && errno == ENOENT) return std::optional<SpoolMessage>();
  const auto directory = SpoolDirectory::open(spool.parent_path());
  if (!directory) return support::Error{"spool " + spool.string() + ": " + directory.error()};
  auto db = open_spool(*directory, spool, SQLITE_OPEN_READONLY, busy_timeout,
                       is_wal_at_rest(*directory, spool));
  if (!db) return db.error_value();
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(
          db->get(), "SELECT id, body FROM messages WHERE from_id = ?1 ORDER BY id DESC LIMIT 1",
          -1, &raw, nullptr) != SQLITE_OK) {
    // A spool without the table has no message; any other failure is one.
    if (sqlite3_errcode(db->get()) == SQLITE_ERROR) return std::optional<SpoolMessage>();
    return failure(spool, "read", db->get());
  }
  const support::SqliteStatement statement(raw);
  if (!bind(raw, 1, from_id)) return failure(spool, "read", db->get());
  switch (sqlite3_step(raw)) {
    case SQLITE_DONE:
      return std::optional<SpoolMessage>();
    case SQLITE_ROW: {
      const auto* body = reinterpret_cast<const char*>(sqlite3_column_text(raw, 1));
      return std::optional(SpoolMessage{sqlite3_column_int64(raw, 0), body ? body : ""});
    }
    default:
      return failure(spool, "read", db->get());
  }
}

}  // namespace murl
