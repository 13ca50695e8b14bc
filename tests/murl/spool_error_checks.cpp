// What a spool murl cannot use says, word for word: the file, the step that failed, and why, as
// SQLite or the refusal gives it, so that the user can tell a locked spool from a broken one.
#include <filesystem>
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
// The connection that holds a spool locked while the spool is used, if any.
using Holder = std::optional<test_support::Spool>;

constexpr std::chrono::milliseconds kBusyTimeout{50};

// Why delivering into `spool`, or looking the key up in it, failed.
std::string error_of(bool delivering, const std::filesystem::path& spool) {
  if (delivering) {
    const auto sent =
        murl::enqueue_message_once(spool, "k", "version-change", "body", kBusyTimeout);
    return sent.ok() ? "<delivered>" : sent.message();
  }
  const auto held = murl::holds_message_under(spool, "k", kBusyTimeout);
  return held.ok() ? "<answered>" : held.message();
}

CASERUN_CASE("spool::each_failure_names_the_spool_the_step_and_why") {
  const struct {
    std::string_view label;
    Holder (*lay_out)(const Home& home, const std::filesystem::path& spool);
    bool delivering;         // enqueue_message_once; else holds_message_under
    std::string_view error;  // after "spool <path>: "
  } rows[] = {
      {"a directory in place of the spool",
       [](const Home&, const std::filesystem::path& spool) -> Holder {
         std::filesystem::create_directory(spool);
         return std::nullopt;
       },
       true, "open: unable to open database file"},
      {"an index named as the table of messages",
       [](const Home&, const std::filesystem::path& spool) -> Holder {
         caserun::require_ok(test_support::Spool::create(spool)->execute(
             "CREATE TABLE t (a); CREATE INDEX messages ON t (a)"));
         return std::nullopt;
       },
       true, "insert: there is already an index named messages"},
      {"a spool another connection holds, looked up",
       [](const Home&, const std::filesystem::path& spool) -> Holder {
         caserun::require_ok(
             test_support::Spool::create(spool)->execute("CREATE TABLE delivered_once (key TEXT)"));
         auto holder = caserun::require_ok(test_support::Spool::open(spool));
         caserun::require_ok(holder.execute("BEGIN EXCLUSIVE"));
         return holder;
       },
       false, "cannot tell whether it holds the notice: database is locked"},
      {"a journal with another link, which murl does not open",
       [](const Home& home, const std::filesystem::path& spool) -> Holder {
         caserun::require_ok(test_support::Spool::create(spool)->execute("CREATE TABLE t (a)"));
         home.write("elsewhere", "");
         std::filesystem::create_hard_link(home.path() / "elsewhere", spool.native() + "-journal");
         return std::nullopt;
       },
       true, "insert: refused, spool.db-journal has other links"},
  };
  for (const auto& row : rows) {
    const std::string label(row.label);
    const Home home;
    home.add_perch("owner", test_support::perch_record("s"));
    const auto spool = home.path() / "murlery/owner/spool.db";
    const auto holder = row.lay_out(home, spool);
    CHECK_EQ(error_of(row.delivering, spool),
             "spool " + spool.string() + ": " + std::string(row.error), label);
  }
}

}  // namespace
