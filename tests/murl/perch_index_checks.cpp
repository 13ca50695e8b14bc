// The session-to-perch index: a hint that is used only while it is true.
#include <chrono>
#include <set>
#include <string>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "murl/perch_index.h"
#include "test_support/home_fixture.h"

namespace {

using test_support::Home;
using test_support::perch_record;

std::string found(const Home& home, std::string_view session) {
  const auto search = murl::find_perch_indexed(home.path(), session,
                                               murl::Deadline::after(std::chrono::seconds(10)));
  return search.perch ? search.perch->name : "<none>";
}

// The one file the index holds for a session, or none.
std::optional<std::string> index_entry(const Home& home) {
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(murl::perch_index_path(home.path()), error)) {
    return home.read(std::filesystem::relative(entry.path(), home.path()).string());
  }
  return std::nullopt;
}

CASERUN_CASE("perch_index::remembers_the_owner_found_by_scanning") {
  const Home home;
  home.add_perch("owner", perch_record("s"));
  CHECK_EQ(found(home, "s"), std::string("owner"), "first lookup");
  CHECK_EQ(index_entry(home).value_or("<none>"), std::string("owner"), "index entry");
  CHECK_EQ(found(home, "s"), std::string("owner"), "second lookup");
}

CASERUN_CASE("perch_index::a_stale_entry_falls_back_to_scanning") {
  const Home home;
  home.add_perch("old-owner", perch_record("s"));
  CHECK_EQ(found(home, "s"), std::string("old-owner"), "first lookup");
  std::filesystem::remove_all(home.path() / "murlery/old-owner");
  home.add_perch("new-owner", perch_record("s"));
  CHECK_EQ(found(home, "s"), std::string("new-owner"), "after the owner moved");
  CHECK_EQ(index_entry(home).value_or("<none>"), std::string("new-owner"), "index entry");
}

// A remembered name that is not a plain directory name is ignored, so a tampered index cannot
// point murl outside murlery.
CASERUN_CASE("perch_index::ignores_entries_that_are_not_plain_names") {
  for (const std::string_view entry : {"../elsewhere", "..", "a/b", ""}) {
    const Home home;
    home.add_perch("owner", perch_record("s"));
    CHECK_EQ(found(home, "s"), std::string("owner"), "first lookup");
    const auto name =
        std::filesystem::directory_iterator(murl::perch_index_path(home.path()))->path();
    home.write(std::filesystem::relative(name, home.path()).string(), entry);
    std::filesystem::create_directories(home.path() / "elsewhere");
    home.write("elsewhere/ready", "");
    home.write("elsewhere/info.json", perch_record("s"));
    CHECK_EQ(found(home, "s"), std::string("owner"), "with the entry " + std::string(entry));
  }
}

// A scan that gave up knows of no owner, and so remembers none.
CASERUN_CASE("perch_index::remembers_nothing_when_the_scan_gives_up") {
  const Home home;
  home.add_perch("owner", perch_record("s"));
  const auto search =
      murl::find_perch_indexed(home.path(), "s", murl::Deadline::after(std::chrono::seconds(0)));
  CHECK(search.gave_up);
  CHECK(!search.perch.has_value());
  CHECK(!home.exists(".murl-perch-index"));
  CHECK_EQ(found(home, "s"), std::string("owner"), "the next lookup, in time");
}

CASERUN_CASE("perch_index::remembers_nothing_without_an_owner") {
  const Home home;
  home.add_perch("other", perch_record("other-session"));
  CHECK_EQ(found(home, "s"), std::string("<none>"), "lookup");
  CHECK(!home.exists(".murl-perch-index"));
}

// The index does not keep an entry for every session ever seen: entries whose perch is gone, and
// files a killed run of an earlier murl left, go when a new session's perch is remembered.
CASERUN_CASE("perch_index::drops_entries_whose_perch_is_gone") {
  const Home home;
  for (const auto* session : {"1", "2", "3"}) {
    home.add_perch(std::string("perch-") + session, perch_record(session));
    CHECK_EQ(found(home, session), std::string("perch-") + session, "lookup");
  }
  std::filesystem::remove_all(home.path() / "murlery/perch-1");
  std::filesystem::remove_all(home.path() / "murlery/perch-2");
  home.write(".murl-perch-index/.0123456789abcdef.AbC123", "perch-3");
  home.add_perch("perch-4", perch_record("4"));
  CHECK_EQ(found(home, "4"), std::string("perch-4"), "lookup of a new session");

  std::multiset<std::string> remembered;
  for (const auto& entry :
       std::filesystem::directory_iterator(murl::perch_index_path(home.path()))) {
    remembered.insert(
        home.read(std::filesystem::relative(entry.path(), home.path()).string()).value_or(""));
  }
  std::string left;
  for (const auto& perch : remembered) left += perch + " ";
  CHECK_EQ(left, std::string("perch-3 perch-4 "), "perches the entries left name");
}

}  // namespace
