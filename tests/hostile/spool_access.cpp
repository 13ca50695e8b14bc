/*
 * Works on a spool through SQLite directly, to read notices or to keep other connections out. For
 * the lock, a second thread opens the database, reports through a promise whether BEGIN EXCLUSIVE
 * succeeded, sleeps and rolls back. The constructor waits for that report, so the outcome is
 * settled when it returns.
 */
#include "spool_access.h"

#include <sqlite3.h>

#include <future>

#include "support/sqlite_handles.h"

namespace hostile {
namespace {

using support::SqliteDatabase;
using support::SqliteStatement;

SqliteDatabase open(const std::filesystem::path& spool, int flags) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(spool.c_str(), &raw, flags, nullptr);
  SqliteDatabase db(raw);
  // SQLite can hand back a handle even when opening fails, so it gets its owner before the result
  // is looked at.
  if (opened != SQLITE_OK) db.reset();
  return db;
}

bool execute(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

std::vector<std::string> version_change_bodies(const std::filesystem::path& spool) {
  std::vector<std::string> bodies;
  std::error_code error;
  if (!std::filesystem::is_regular_file(spool, error)) return bodies;
  const auto db = open(spool, SQLITE_OPEN_READONLY);
  sqlite3_stmt* raw = nullptr;
  if (!db || sqlite3_prepare_v2(db.get(),
                                "SELECT body FROM messages WHERE from_id = 'version-change' "
                                "ORDER BY id",
                                -1, &raw, nullptr) != SQLITE_OK) {
    return bodies;
  }
  const SqliteStatement statement(raw);
  while (sqlite3_step(raw) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    // A NULL body becomes an empty string, so each message still has its entry.
    bodies.emplace_back(text != nullptr ? text : "");
  }
  return bodies;
}

SpoolLock::SpoolLock(const std::filesystem::path& spool, std::chrono::milliseconds duration) {
  std::promise<bool> taken;
  auto taken_result = taken.get_future();
  // The connection lives on the holder's thread alone: SQLite connections are not to be shared.
  holder_ = std::jthread([spool, duration, taken = std::move(taken)]() mutable {
    const auto db = open(spool, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    const bool locked = db && execute(db.get(), "BEGIN EXCLUSIVE");
    // Set before the sleep and on failure too, since the constructor is blocked until it comes.
    taken.set_value(locked);
    if (!locked) return;
    std::this_thread::sleep_for(duration);
    execute(db.get(), "ROLLBACK");
  });
  held_ = taken_result.get();
}

}  // namespace hostile
