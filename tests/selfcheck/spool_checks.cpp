// The spool reads: every kind of absence gives none and 0, and nothing is created on the way.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "caserun/temp_dir.h"
#include "selfcheck/failure_of.h"
#include "test_support/spool.h"
#include "version_changelog/spool.h"

namespace {

namespace fs = std::filesystem;
namespace vc = version_changelog;

constexpr std::string_view kMurlId = "test-murl";

// body has no declared type, so SQLite keeps each value in the storage class it was inserted with;
// the NULL, BLOB and text rows depend on that.
constexpr const char* kSchema =
    "CREATE TABLE messages(id INTEGER PRIMARY KEY, from_id TEXT NOT NULL, body);";

// database_locked: the database, with another connection holding its exclusive lock for a moment
// after the reads begin. hot_journal: the database as a writer killed mid-transaction leaves it,
// its pages spilled and its journal hot, with `sql` committed before.
enum class Layout {
  no_perch,
  perch_without_spool,
  spool_is_directory,
  database,
  database_locked,
  hot_journal
};

// One spool state and what both reads must give for it. body and count are separate expectations
// because a notice without readable text still counts as a row.
struct SpoolRow {
  std::string_view name;
  Layout layout;
  std::string sql;  // run on a fresh database when the layout is `database`
  std::optional<std::string> body;
  std::int64_t count;
};

const std::array kSpoolRows = {
    SpoolRow{"no perch directory", Layout::no_perch, "", std::nullopt, 0},
    SpoolRow{"perch without spool", Layout::perch_without_spool, "", std::nullopt, 0},
    SpoolRow{"directory named spool.db", Layout::spool_is_directory, "", std::nullopt, 0},
    SpoolRow{"no messages table", Layout::database, "CREATE TABLE other(x);", std::nullopt, 0},
    SpoolRow{"only other senders", Layout::database,
             std::string(kSchema) +
                 "INSERT INTO messages VALUES(1, 'echo', 'a'), (2, 'Version-Change', 'b'),"
                 " (3, 'version-change ', 'c');",
             std::nullopt, 0},
    SpoolRow{"newest by id", Layout::database,
             std::string(kSchema) +
                 "INSERT INTO messages VALUES(2, 'version-change', 'second'),"
                 " (3, 'version-change', 'third'), (1, 'version-change', 'first'),"
                 " (4, 'echo', 'not a notice');",
             "third", 3},
    SpoolRow{"NULL body", Layout::database,
             std::string(kSchema) + "INSERT INTO messages VALUES(1, 'version-change', NULL);",
             std::nullopt, 1},
    SpoolRow{"BLOB body", Layout::database,
             std::string(kSchema) + "INSERT INTO messages VALUES(1, 'version-change', x'6869');",
             std::nullopt, 1},
    SpoolRow{"non-UTF-8 text body", Layout::database,
             std::string(kSchema) +
                 "INSERT INTO messages VALUES(1, 'version-change', CAST(x'FF' AS TEXT));",
             std::nullopt, 1},
    // A read waits for a lock another connection holds, as long as it is let go within 5 s.
    SpoolRow{"locked by another connection for a moment", Layout::database_locked,
             std::string(kSchema) + "INSERT INTO messages VALUES(1, 'version-change', 'waited');",
             "waited", 1},
    // Opened read-write, a read rolls the journal back and sees what was committed.
    SpoolRow{
        "hot journal of a writer killed mid-transaction", Layout::hot_journal,
        std::string(kSchema) + "INSERT INTO messages VALUES(1, 'version-change', 'committed');",
        "committed", 1},
    SpoolRow{"white space kept", Layout::database,
             std::string(kSchema) +
                 "INSERT INTO messages VALUES(1, 'version-change', char(10) || '  notice ' ||"
                 " char(10));",
             "\n  notice \n", 1},
};

// Long enough for the reads to meet the lock, far below their 5 s.
constexpr auto kLockHeld = std::chrono::milliseconds(300);

// The writer's files copied into the perch while its transaction, whose pages a small cache has
// spilled into the database file, is still open: what the writer leaves when it is killed.
void lay_out_hot_journal(const fs::path& home, const SpoolRow& row) {
  const fs::path writer_path = home / "writer" / "spool.db";
  const auto writer = caserun::require_ok(test_support::Spool::create(writer_path));
  caserun::require_ok(writer.texts("PRAGMA journal_mode = DELETE"));
  caserun::require_ok(writer.execute("PRAGMA cache_size = 10"));
  caserun::require_ok(writer.execute(row.sql));
  caserun::require_ok(writer.execute("BEGIN"));
  for (int i = 0; i < 20; ++i) {
    caserun::require_ok(writer.execute(
        "INSERT INTO messages (from_id, body) VALUES ('version-change', zeroblob(4000))"));
  }
  const fs::path perch = vc::spool_path(home, kMurlId).parent_path();
  for (const std::string_view suffix : {"", "-journal"}) {
    fs::copy_file(writer_path.string() + std::string(suffix),
                  perch / ("spool.db" + std::string(suffix)));
  }
  caserun::require_ok(writer.execute("ROLLBACK"));
  CHECK(fs::exists(perch / "spool.db-journal"));
}

// Lays out the row; what it gives holds the lock of a database_locked row until it lets go.
std::jthread lay_out(const fs::path& home, const SpoolRow& row) {
  const fs::path perch = home / "murlery" / kMurlId;
  if (row.layout == Layout::no_perch) return {};
  fs::create_directories(perch);
  if (row.layout == Layout::spool_is_directory) fs::create_directory(perch / "spool.db");
  if (row.layout == Layout::hot_journal) lay_out_hot_journal(home, row);
  if (row.layout != Layout::database && row.layout != Layout::database_locked) return {};
  auto spool = caserun::require_ok(test_support::Spool::create(perch / "spool.db"));
  caserun::require_ok(spool.execute(row.sql));
  if (row.layout == Layout::database) return {};
  caserun::require_ok(spool.execute("BEGIN EXCLUSIVE"));
  // Closing the connection lets the lock go.
  return std::jthread([holder = std::move(spool)]() mutable {
    std::this_thread::sleep_for(kLockHeld);
    const test_support::Spool closed = std::move(holder);
  });
}

CASERUN_CASE("spool::reads_give_none_and_zero_for_every_absence") {
  for (const SpoolRow& row : kSpoolRows) {
    const caserun::TempDir home = caserun::require_ok(caserun::TempDir::create("suite_checks-"));
    const std::jthread lock_holder = lay_out(home.path(), row);

    const std::optional<std::string> body = vc::latest_version_change_body(home.path(), kMurlId);
    CHECK_MSG(body == row.body, std::string(row.name) + ": body " + selfcheck::shown(body) +
                                    ", expected " + selfcheck::shown(row.body));
    CHECK_EQ(vc::version_change_count(home.path(), kMurlId), row.count,
             std::string(row.name) + ": count");
    const bool was_absent =
        row.layout == Layout::no_perch || row.layout == Layout::perch_without_spool;
    if (was_absent) {
      CHECK_MSG(!fs::exists(vc::spool_path(home.path(), kMurlId)),
                std::string(row.name) + ": the reads created the spool");
    }
  }
}

}  // namespace
