// A perch's SQLite spool home/murlery/<perch>/spool.db, as the checks read what murl left in it
// and stage what it should find there. One connection per Spool, closed with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"
#include "support/sqlite_handles.h"

namespace test_support {

// The spool's messages table as a perch's instance makes it, for checks that lay a spool out by
// hand.
constexpr std::string_view kMessagesTable =
    "CREATE TABLE messages (id INTEGER PRIMARY KEY AUTOINCREMENT, from_id TEXT NOT NULL, "
    "body TEXT NOT NULL);";

// The perch name is used unchanged.
std::filesystem::path spool_path(const std::filesystem::path& home, std::string_view perch);

class Spool {
 public:
  // The spool at `path`, when the file system has metadata for it (links followed); an error
  // when it has none, so that no file is ever made, or when SQLite cannot open it. Opened
  // read-write so that a journal a killed writer left behind is rolled back, and waiting up to
  // 5 s for a lock that another process holds.
  static support::Result<Spool> open(const std::filesystem::path& path);
  // A new spool at `path`, its directory included, opened as above.
  static support::Result<Spool> create(const std::filesystem::path& path);

  // Column 0 of each row the query yields, in order: its text where it is stored as TEXT, none
  // where it is stored otherwise.
  support::Result<std::vector<std::optional<std::string>>> texts(std::string_view query) const;
  // Column 0 of the query's first row, which must be stored as INTEGER.
  support::Result<std::int64_t> integer(std::string_view query) const;
  // Runs each statement of `sql` to its end; `parameter` is bound to ?1 of those that have one.
  support::Status execute(std::string_view sql, std::string_view parameter = {}) const;

 private:
  Spool(std::filesystem::path path, support::SqliteDatabase database)
      : path_(std::move(path)), database_(std::move(database)) {}
  static support::Result<Spool> connect(const std::filesystem::path& path);
  support::Error error() const;
  // The first statement of `sql`, and where the rest begins.
  support::Result<support::SqliteStatement> prepare(std::string_view& sql) const;

  std::filesystem::path path_;
  support::SqliteDatabase database_;
};

}  // namespace test_support
