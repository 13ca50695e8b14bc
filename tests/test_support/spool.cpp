/*
 * Opens a perch's SQLite spool and runs SQL on it, handing failures back as results instead of
 * throwing. Both ways in, open and create, end in connect, which ties the connection to a Spool.
 * Reads and writes alike compile through prepare, which takes one statement off the front of the
 * caller's text; execute loops on that to run a whole script, while texts and integer run just the
 * first statement.
 */
#include "test_support/spool.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>

#include "support/system_error.h"

namespace test_support {
namespace {

// CREATE only because the existence test comes first: a spool that is absent is never made by a
// read.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                           SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
constexpr int kBusyTimeoutMs = 5000;

}  // namespace

std::filesystem::path spool_path(const std::filesystem::path& home, std::string_view perch) {
  return home / "murlery" / perch / "spool.db";
}

support::Result<Spool> Spool::connect(const std::filesystem::path& path) {
  sqlite3* handle = nullptr;
  const int status = sqlite3_open_v2(path.c_str(), &handle, kOpenFlags, nullptr);
  // Owned before the status is looked at: a failed open can still yield a handle, which must be
  // closed and which error() reads the reason from.
  Spool spool(path, support::SqliteDatabase(handle));
  if (status != SQLITE_OK) return spool.error();
  sqlite3_busy_timeout(handle, kBusyTimeoutMs);
  return spool;
}

support::Result<Spool> Spool::open(const std::filesystem::path& path) {
  struct stat metadata {};
  if (::stat(path.c_str(), &metadata) != 0) return support::system_error("stat", path, errno);
  return connect(path);
}

support::Result<Spool> Spool::create(const std::filesystem::path& path) {
  std::error_code error;
  // Directories that already exist are no error, and a spool already at the path is opened with
  // its content kept.
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) return support::system_error("create", path.parent_path(), error.value());
  return connect(path);
}

support::Error Spool::error() const {
  // Without a connection SQLite could not even allocate one.
  const char* why = database_ ? sqlite3_errmsg(database_.get()) : "out of memory";
  return support::Error{"spool " + path_.string() + ": " + why};
}

// The view shrinks only on success: "A; B" leaves " B". Blank text or a lone comment succeeds with
// a null statement, so callers test for it before stepping.
support::Result<support::SqliteStatement> Spool::prepare(std::string_view& sql) const {
  sqlite3_stmt* handle = nullptr;
  const char* rest = nullptr;
  if (sqlite3_prepare_v2(database_.get(), sql.data(), static_cast<int>(sql.size()), &handle,
                         &rest) != SQLITE_OK) {
    return error();
  }
  sql.remove_prefix(static_cast<std::size_t>(rest - sql.data()));
  return support::SqliteStatement(handle);
}

support::Result<std::vector<std::optional<std::string>>> Spool::texts(
    std::string_view query) const {
  auto statement = prepare(query);
  if (!statement) return statement.error();
  std::vector<std::optional<std::string>> column;
  sqlite3_stmt* row = statement->get();
  if (row == nullptr) return column;  // a query of only white space yields nothing
  int stepped = 0;
  while ((stepped = sqlite3_step(row)) == SQLITE_ROW) {
    // Asked before the text is fetched, since fetching can convert the value. A NULL, number or
    // blob still takes its place in the result, as an empty entry.
    if (sqlite3_column_type(row, 0) != SQLITE_TEXT) {
      column.emplace_back();
      continue;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
    if (text == nullptr) return error();  // out of memory
    column.emplace_back(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(row, 0))));
  }
  // Any other code means the read broke off midway, so the rows gathered so far are dropped.
  if (stepped != SQLITE_DONE) return error();
  return column;
}

support::Result<std::int64_t> Spool::integer(std::string_view query) const {
  auto statement = prepare(query);
  if (!statement) return statement.error();
  if (!*statement || sqlite3_step(statement->get()) != SQLITE_ROW) {
    return support::Error{"spool " + path_.string() + ": no row"};
  }
  if (sqlite3_column_type(statement->get(), 0) != SQLITE_INTEGER) {
    return support::Error{"spool " + path_.string() + ": not an integer"};
  }
  return sqlite3_column_int64(statement->get(), 0);
}

support::Status Spool::execute(std::string_view sql, std::string_view parameter) const {
  while (!sql.empty()) {
    auto statement = prepare(sql);
    if (!statement) return statement.error();
    sqlite3_stmt* handle = statement->get();
    // In "A;\n" the second pass gets the line feed alone; prepare has already moved past it, so
    // the loop ends.
    if (handle == nullptr) continue;  // only white space or a comment was left
    // SQLITE_STATIC makes no copy, which holds because the statement is finalized within this
    // pass, while the caller's text is still alive. The default parameter has a null data pointer
    // and so binds NULL, not empty text.
    if (sqlite3_bind_parameter_count(handle) > 0 &&
        sqlite3_bind_text(handle, 1, parameter.data(), static_cast<int>(parameter.size()),
                          SQLITE_STATIC) != SQLITE_OK) {
      return error();
    }
    if (sqlite3_step(handle) != SQLITE_DONE) return error();
  }
  return {};
}

}  // namespace test_support
