#include "selfcheck/notice_spools.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

#include "support/sqlite_handles.h"

namespace selfcheck {
namespace {

using Database = support::SqliteDatabase;
using Statement = support::SqliteStatement;

[[noreturn]] void throw_sqlite_error(const std::filesystem::path& spool, sqlite3* database) {
  throw std::runtime_error("spool " + spool.string() + ": " +
                           (database != nullptr ? sqlite3_errmsg(database) : "out of memory"));
}

Database open(const std::filesystem::path& spool, int flags) {
  sqlite3* handle = nullptr;
  const int status = sqlite3_open_v2(spool.c_str(), &handle, flags, nullptr);
  Database database(handle);
  if (status != SQLITE_OK) throw_sqlite_error(spool, handle);
  return database;
}

Statement prepare(const std::filesystem::path& spool, sqlite3* database, std::string_view sql) {
  sqlite3_stmt* handle = nullptr;
  if (sqlite3_prepare_v2(database, sql.data(), static_cast<int>(sql.size()), &handle, nullptr) !=
      SQLITE_OK) {
    throw_sqlite_error(spool, database);
  }
  return Statement(handle);
}

void execute(const std::filesystem::path& spool, sqlite3* database, std::string_view sql,
             std::string_view parameter = {}) {
  const Statement statement = prepare(spool, database, sql);
  if (sqlite3_bind_parameter_count(statement.get()) > 0 &&
      sqlite3_bind_text(statement.get(), 1, parameter.data(), static_cast<int>(parameter.size()),
                        SQLITE_STATIC) != SQLITE_OK) {
    throw_sqlite_error(spool, database);
  }
  if (sqlite3_step(statement.get()) != SQLITE_DONE) throw_sqlite_error(spool, database);
}

}  // namespace

std::vector<std::filesystem::path> spools_under(const std::filesystem::path& home) {
  std::vector<std::filesystem::path> spools;
  std::error_code error;
  for (std::filesystem::directory_iterator perch(home / "murlery", error), end;
       !error && perch != end; perch.increment(error)) {
    const std::filesystem::path spool = perch->path() / "spool.db";
    if (std::filesystem::is_regular_file(spool, error)) spools.push_back(spool);
  }
  std::ranges::sort(spools);
  return spools;
}

void edit_spools(const std::filesystem::path& home, std::string_view sql,
                 std::string_view parameter) {
  for (const std::filesystem::path& spool : spools_under(home)) {
    const Database database = open(spool, SQLITE_OPEN_READWRITE);
    execute(spool, database.get(), sql, parameter);
  }
}

std::optional<std::string> latest_notice(const std::filesystem::path& home) {
  for (const std::filesystem::path& spool : spools_under(home)) {
    const Database database = open(spool, SQLITE_OPEN_READONLY);
    const Statement statement = prepare(
        spool, database.get(),
        "SELECT body FROM messages WHERE from_id = 'version-change' ORDER BY id DESC LIMIT 1");
    if (sqlite3_step(statement.get()) != SQLITE_ROW) continue;
    const auto* body = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
    if (body == nullptr) continue;
    return std::string(body, static_cast<std::size_t>(sqlite3_column_bytes(statement.get(), 0)));
  }
  return std::nullopt;
}

void plant_notice(const std::filesystem::path& spool, std::string_view body) {
  std::filesystem::create_directories(spool.parent_path());
  const Database database = open(spool, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  execute(spool, database.get(),
          "CREATE TABLE messages (id INTEGER PRIMARY KEY, from_id TEXT NOT NULL, body TEXT)");
  execute(spool, database.get(),
          "INSERT INTO messages (from_id, body) VALUES ('version-change', ?1)", body);
}

}  // namespace selfcheck
