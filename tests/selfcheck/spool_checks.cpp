// The spool reads: every kind of absence gives none and 0, and nothing is created on the way.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

enum class Layout { no_perch, perch_without_spool, spool_is_directory, database };

// One spool state and what both reads must give for it. body and count are separate expectations
// because a notice without readable text still counts as a row.
struct SpoolRow {
  std::string_view name;
  Layout layout;
  std::string sql;  // run on a fresh database when the layout is `database`
  std::optional<std::string> body;
  std::int64_t count;
};

// The sender must match exactly: 'Version-Change' and 'version-change ' with a trailing space give
// none and 0. "newest by id" inserts ids 2, 3, 1 and then 4 from another sender, so neither the
// last inserted notice nor the highest id overall is right: the answer is "third" with a count of
// 3. NULL, BLOB and non-UTF-8 bodies give none but a count of 1.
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
    SpoolRow{"white space kept", Layout::database,
             std::string(kSchema) +
                 "INSERT INTO messages VALUES(1, 'version-change', char(10) || '  notice ' ||"
                 " char(10));",
             "\n  notice \n", 1},
};

// Builds the row's state in an empty home. For no_perch it returns before anything is made, so
// even murlery is missing.
void lay_out(const fs::path& home, const SpoolRow& row) {
  const fs::path perch = home / "murlery" / kMurlId;
  if (row.layout == Layout::no_perch) return;
  fs::create_directories(perch);
  // The path exists here but cannot be opened as a database, which an existence test alone would
  // not notice.
  if (row.layout == Layout::spool_is_directory) fs::create_directory(perch / "spool.db");
  if (row.layout == Layout::database) {
    const auto spool = caserun::require_ok(test_support::Spool::create(perch / "spool.db"));
    caserun::require_ok(spool.execute(row.sql));
  }
}

CASERUN_CASE("spool::reads_give_none_and_zero_for_every_absence") {
  for (const SpoolRow& row : kSpoolRows) {
    // A fresh home for each row keeps one row's spool from being found by the next.
    const caserun::TempDir home = caserun::require_ok(caserun::TempDir::create("suite_checks-"));
    lay_out(home.path(), row);

    const std::optional<std::string> body = vc::latest_version_change_body(home.path(), kMurlId);
    CHECK_MSG(body == row.body, std::string(row.name) + ": body " + selfcheck::shown(body) +
                                    ", expected " + selfcheck::shown(row.body));
    CHECK_EQ(vc::version_change_count(home.path(), kMurlId), row.count,
             std::string(row.name) + ": count");
    // Only these two layouts leave spool.db missing at the start; in the others lay_out itself
    // puts something at that path.
    const bool was_absent =
        row.layout == Layout::no_perch || row.layout == Layout::perch_without_spool;
    // Checked after both reads, as opening a SQLite database in its default mode creates a missing
    // file.
    if (was_absent) {
      CHECK_MSG(!fs::exists(vc::spool_path(home.path(), kMurlId)),
                std::string(row.name) + ": the reads created the spool");
    }
  }
}

}  // namespace
