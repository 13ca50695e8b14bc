#include "version_changelog/spool.h"

#include <sqlite3.h>

#include "support/sqlite_handles.h"
#include "version_changelog/fixtures.h"
#include "version_changelog/text.h"

namespace version_changelog {
namespace {

constexpr const char* kLatestBodySql =
    "SELECT body FROM messages WHERE from_id = 'version-change' ORDER BY id DESC LIMIT 1";
constexpr const char* kCountSql = "SELECT COUNT(*) FROM messages WHERE from_id = 'version-change'";

// Read-write so that a hot journal the tool left behind can be rolled back; the existence test
// before the open keeps CREATE from making a file.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                           SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
// Lets a read wait for a lock that another process still holds instead of failing at once.
constexpr int kBusyTimeoutMs = 5000;

using Database = support::SqliteDatabase;
using Statement = support::SqliteStatement;

Database open_existing(const std::filesystem::path& path) {
  if (!has_metadata(path)) return nullptr;
  sqlite3* handle = nullptr;
  // The handle is owned even when the open fails: it carries the error and must be closed.
  const int status = sqlite3_open_v2(path.c_str(), &handle, kOpenFlags, nullptr);
  Database database(handle);
  if (status != SQLITE_OK) return nullptr;
  sqlite3_busy_timeout(database.get(), kBusyTimeoutMs);
  return database;
}

// The query's statement stepped onto its first row, or null when it has none or fails.
Statement first_row(sqlite3* database, const char* sql) {
  sqlite3_stmt* handle = nullptr;
  const int status = sqlite3_prepare_v2(database, sql, -1, &handle, nullptr);
  Statement statement(handle);
  if (status != SQLITE_OK || statement == nullptr) return nullptr;
  if (sqlite3_step(statement.get()) != SQLITE_ROW) return nullptr;
  return statement;
}

}  // namespace

std::filesystem::path spool_path(const std::filesystem::path& home, std::string_view murl_id) {
  return home / "murlery" / murl_id / "spool.db";
}

std::optional<std::string> latest_version_change_body(const std::filesystem::path& home,
                                                      std::string_view murl_id) {
  const Database database = open_existing(spool_path(home, murl_id));
  if (!database) return std::nullopt;
  const Statement row = first_row(database.get(), kLatestBodySql);
  if (!row || sqlite3_column_type(row.get(), 0) != SQLITE_TEXT) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row.get(), 0));
  if (text == nullptr) return std::nullopt;  // out of memory
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(row.get(), 0));
  std::string body(text, size);
  if (!is_valid_utf8(body)) return std::nullopt;
  return body;
}

std::int64_t version_change_count(const std::filesystem::path& home, std::string_view murl_id) {
  const Database database = open_existing(spool_path(home, murl_id));
  if (!database) return 0;
  const Statement row = first_row(database.get(), kCountSql);
  if (!row || sqlite3_column_type(row.get(), 0) != SQLITE_INTEGER) return 0;
  return sqlite3_column_int64(row.get(), 0);
}

}  // namespace version_changelog
