// Delivering into a perch's spool: once per key, and never half.
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "spool/spool.h"
#include "test_support/home_fixture.h"
#include "test_support/spool.h"

namespace {

using test_support::Home;

// Long enough for a delivery that nothing blocks. The lookups in the last case pass their own,
// shorter wait.
constexpr std::chrono::milliseconds kBusyTimeout{1000};

CASERUN_CASE("spool::delivers_once_per_key") {
  const Home home;
  home.add_perch("owner", test_support::perch_record("s"));
  const auto spool = home.path() / "murlery/owner/spool.db";
  // Each call must succeed, repeats included: a key already delivered is no error, it just adds no
  // row. The last "a" comes after "b", so remembering only the latest key would give 3 rows
  // instead of 2.
  for (const auto* key : {"a", "a", "b", "a"}) {
    caserun::require_ok(
        murl::enqueue_message_once(spool, key, "version-change", "body", kBusyTimeout));
  }
  CHECK_EQ(home.version_change_rows("owner"), 2, "rows for keys a, a, b, a");
}

CASERUN_CASE("spool::an_unwritable_spool_is_an_error") {
  const Home home;
  home.add_perch("owner", test_support::perch_record("s"));
  // A directory at the spool's path fails to open as a database for root too, whereas permission
  // bits would not stop root.
  std::filesystem::create_directory(home.path() / "murlery/owner/spool.db");
  const auto sent = murl::enqueue_message_once(home.path() / "murlery/owner/spool.db", "k",
                                               "version-change", "body", kBusyTimeout);
  CHECK(!sent.ok());
  CHECK_MSG(sent.message().contains("spool.db"), "error: " + sent.message());
}

// A table murl cannot make (an index has its name) is a failure, and nothing counts as delivered.
CASERUN_CASE("spool::a_table_it_cannot_make_is_an_error") {
  // Each of the two tables is blocked in turn, so a failure at either one has to undo or prevent
  // the whole delivery.
  for (const std::string_view table : {"messages", "delivered_once"}) {
    const std::string label(table);
    const Home home;
    home.add_perch("owner", test_support::perch_record("s"));
    const auto spool = home.path() / "murlery/owner/spool.db";
    // SQLite keeps tables and indexes in one namespace, so an index called "messages" makes
    // creating a table "messages" fail. The label goes into the SQL unquoted, which works because
    // both names are plain identifiers.
    caserun::require_ok(test_support::Spool::create(spool)->execute(
        "CREATE TABLE t (a); CREATE INDEX " + label + " ON t (a)"));
    const auto sent =
        murl::enqueue_message_once(spool, "k", "version-change", "body", kBusyTimeout);
    CHECK_MSG(!sent.ok(), label + ": reported as delivered");
    // The lookup must itself succeed and answer no. An error here would fail the case, since the
    // spool is still a readable database.
    CHECK_MSG(caserun::require_ok(murl::holds_message_under(spool, "k", kBusyTimeout), label) ==
                  murl::Held::no,
              label + ": the key counts as delivered");
  }
}

// Once per key holds on a table of keys that another program made without a key's uniqueness.
CASERUN_CASE("spool::delivers_once_when_the_table_of_keys_has_no_uniqueness") {
  const Home home;
  home.add_perch("owner", test_support::perch_record("s"));
  const auto spool = home.path() / "murlery/owner/spool.db";
  // With no PRIMARY KEY or UNIQUE on the column, an insert that counts on a conflict to stop a
  // repeat would add the key again and deliver twice.
  caserun::require_ok(
      test_support::Spool::create(spool)->execute("CREATE TABLE delivered_once (key TEXT)"));
  for (int run = 0; run < 2; ++run) {
    caserun::require_ok(
        murl::enqueue_message_once(spool, "k", "version-change", "body", kBusyTimeout));
  }
  CHECK_EQ(home.version_change_rows("owner"), 1, "rows for key k, delivered twice");
}

// Nothing is written through a link in place of the spool.
CASERUN_CASE("spool::a_link_in_place_of_the_spool_is_refused") {
  const Home home;
  home.add_perch("owner", test_support::perch_record("s"));
  // The link's target does not exist, so opening the spool through the link and creating it would
  // leave elsewhere.db behind, which the last check would find.
  std::filesystem::create_symlink(home.path() / "elsewhere.db",
                                  home.path() / "murlery/owner/spool.db");
  const auto sent = murl::enqueue_message_once(home.path() / "murlery/owner/spool.db", "k",
                                               "version-change", "body", kBusyTimeout);
  CHECK(!sent.ok());
  CHECK(!home.exists("elsewhere.db"));
}

// Whether a key was delivered is answered only where it is certain: a spool that cannot hold a
// message does not, and one another connection holds cannot be read.
CASERUN_CASE("spool::tells_whether_a_key_was_delivered") {
  // For "unknown" the lookup has to return an error, not a Held value.
  enum class Answer { holds, lacks, unknown };
  const struct {
    std::string_view label;
    // A plain function pointer, so the layouts capture nothing. Each runs once the perch exists
    // and before the lookup.
    void (*lay_out)(const Home& home, const std::filesystem::path& spool);
    Answer answer;
  } rows[] = {
      {"delivered",
       [](const Home&, const std::filesystem::path& spool) {
         caserun::require_ok(murl::enqueue_message_once(spool, "k", "x", "body", kBusyTimeout));
       },
       Answer::holds},
      {"another key delivered",
       [](const Home&, const std::filesystem::path& spool) {
         caserun::require_ok(murl::enqueue_message_once(spool, "j", "x", "body", kBusyTimeout));
       },
       Answer::lacks},
      // murl will not write through a second name, but reading through one is safe.
      {"delivered, and the spool has another link",
       [](const Home& home, const std::filesystem::path& spool) {
         caserun::require_ok(murl::enqueue_message_once(spool, "k", "x", "body", kBusyTimeout));
         // Linked only after the delivery, which needs the spool to have a single name.
         std::filesystem::create_hard_link(spool, home.path() / "backup-of-spool.db");
       },
       Answer::holds},
      {"delivered, and the spool belongs to another user",
       [](const Home&, const std::filesystem::path& spool) {
         caserun::require_ok(murl::enqueue_message_once(spool, "k", "x", "body", kBusyTimeout));
         // Only root can give a file away. For any other user the failed chown is accepted, and
         // the row then checks the same as "delivered".
         CHECK(::chown(spool.c_str(), 12345, 12345) == 0 || ::geteuid() != 0);
       },
       Answer::holds},
      {"no spool", [](const Home&, const std::filesystem::path&) {}, Answer::lacks},
      {"a directory",
       [](const Home&, const std::filesystem::path& spool) {
         std::filesystem::create_directory(spool);
       },
       Answer::lacks},
      {"no database",
       [](const Home& home, const std::filesystem::path&) {
         home.write("murlery/owner/spool.db", std::string(4096, 'x'));
       },
       Answer::lacks},
      {"no table",
       [](const Home&, const std::filesystem::path& spool) {
         caserun::require_ok(test_support::Spool::create(spool)->execute("CREATE TABLE t (a)"));
       },
       Answer::lacks},
      {"held by another connection",
       [](const Home&, const std::filesystem::path& spool) {
         // The key really is there, as in the first row, so only the lock taken in the loop below
         // can make the answer unknown.
         caserun::require_ok(murl::enqueue_message_once(spool, "k", "x", "body", kBusyTimeout));
       },
       Answer::unknown},
  };
  for (const auto& row : rows) {
    const std::string label(row.label);
    const Home home;
    home.add_perch("owner", test_support::perch_record("s"));
    const auto spool = home.path() / "murlery/owner/spool.db";
    row.lay_out(home, spool);
    // Declared outside the block so that the connection, and its lock, last through the lookup. It
    // is destroyed before home.
    std::optional<test_support::Spool> holder;
    if (row.answer == Answer::unknown) {
      holder = caserun::require_ok(test_support::Spool::open(spool), label);
      // Never committed, so the lock outlasts any wait. In SQLite an exclusive transaction shuts
      // out readers unless the database is in WAL mode.
      caserun::require_ok(holder->execute("BEGIN EXCLUSIVE"));
    }
    // Kept short because the held lock is not released during the call, and a longer wait would
    // only slow the case.
    const auto holds = murl::holds_message_under(spool, "k", std::chrono::milliseconds(50));
    if (row.answer == Answer::unknown) {
      CHECK_MSG(!holds.ok(), label + ": answered though it cannot be known");
      continue;
    }
    // Asking a result that holds a value for its message throws, so message() is called only on a
    // failure.
    CHECK_MSG(holds.ok(), label + ": " + (holds.ok() ? std::string() : holds.message()));
    CHECK_EQ(*holds == murl::Held::yes, row.answer == Answer::holds, label);
  }
}

}  // namespace
