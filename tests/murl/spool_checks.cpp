// Delivering into a perch's spool: once per key, and never half.
#include <string>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "murl/spool.h"
#include "test_support/home_fixture.h"

namespace {

using test_support::Home;

constexpr std::chrono::milliseconds kBusyTimeout{1000};

CASERUN_CASE("spool::delivers_once_per_key") {
  const Home home;
  home.add_perch("owner", test_support::perch_record("s"));
  const auto spool = home.path() / "murlery/owner/spool.db";
  for (const auto* key : {"a", "a", "b", "a"}) {
    caserun::require_ok(
        murl::enqueue_message_once(spool, key, "version-change", "body", kBusyTimeout));
  }
  CHECK_EQ(home.version_change_rows("owner"), 2, "rows for keys a, a, b, a");
}

CASERUN_CASE("spool::an_unwritable_spool_is_an_error") {
  const Home home;
  home.add_perch("owner", test_support::perch_record("s"));
  std::filesystem::create_directory(home.path() / "murlery/owner/spool.db");
  const auto sent = murl::enqueue_message_once(home.path() / "murlery/owner/spool.db", "k",
                                               "version-change", "body", kBusyTimeout);
  CHECK(!sent.ok());
  CHECK_MSG(sent.error().contains("spool.db"), "error: " + sent.error());
}

// Nothing is written through a link in place of the spool.
CASERUN_CASE("spool::a_link_in_place_of_the_spool_is_refused") {
  const Home home;
  home.add_perch("owner", test_support::perch_record("s"));
  std::filesystem::create_symlink(home.path() / "elsewhere.db",
                                  home.path() / "murlery/owner/spool.db");
  const auto sent = murl::enqueue_message_once(home.path() / "murlery/owner/spool.db", "k",
                                               "version-change", "body", kBusyTimeout);
  CHECK(!sent.ok());
  CHECK(!home.exists("elsewhere.db"));
}

}  // namespace
