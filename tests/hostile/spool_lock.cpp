/*
 * Holds an exclusive SQLite transaction on a second thread for a set time, while the constructor
 * waits on a promise to learn whether it was obtained.
 */
#include "spool_lock.h"

#include <sqlite3.h>

#include <future>

#include "support/sqlite_handles.h"

namespace hostile {
namespace {

bool execute(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

SpoolLock::SpoolLock(const std::filesystem::path& spool, std::chrono::milliseconds duration) {
  std::promise<bool> taken;
  auto taken_result = taken.get_future();
  // The connection lives on the holder's thread alone: SQLite connections are not to be shared.
  holder_ = std::jthread([spool, duration, taken = std::move(taken)]() mutable {
    sqlite3* raw = nullptr;
    const int opened =
        sqlite3_open_v2(spool.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    const support::SqliteDatabase db(raw);
    // `&&` keeps the statement from running on a connection that did not open.
    const bool locked = opened == SQLITE_OK && execute(db.get(), "BEGIN EXCLUSIVE");
    // Reported before the sleep, so the constructor waits for the attempt and not for `duration`.
    taken.set_value(locked);
    if (!locked) return;
    std::this_thread::sleep_for(duration);
    execute(db.get(), "ROLLBACK");
  });
  held_ = taken_result.get();
}

}  // namespace hostile
