// The session-to-perch index: a hint that is used only while it is true.
#include <dirent.h>
#include <unistd.h>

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

// The path of the one file of `kind` (".scan" for a scan's progress, "" for an owner) the index
// holds, or none.
std::optional<std::filesystem::path> index_file(const Home& home, std::string_view kind = "") {
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(murl::perch_index_path(home.path()), error)) {
    if (entry.path().extension() == kind) return entry.path();
  }
  return std::nullopt;
}

// What the one owner entry holds: "+" when the perch's instance ran when it was chosen, else "-",
// then the perch's name; or none. The stamp of murlery that an entry holds with the name, before
// a slash, is checked to be murlery's now.
std::optional<std::string> index_entry(const Home& home) {
  const auto path = index_file(home);
  if (!path) return std::nullopt;
  auto text = home.read(std::filesystem::relative(*path, home.path()).string());
  if (!text || text->empty()) return text;
  const auto slash = text->find('/');
  CHECK_EQ(text->substr(1, slash - 1), murl::listing_stamp(home.path()), "the entry's stamp");
  return text->front() + text->substr(slash + 1);
}

// A pid that no process has: above the largest the kernel gives.
constexpr int kNoProcess = 2147483647;

std::string record_with_pid(std::string_view session, int pid) {
  return R"({"session_id":")" + std::string(session) + R"(","mode":"live","pid":)" +
         std::to_string(pid) + "}";
}

CASERUN_CASE("perch_index::remembers_the_owner_found_by_scanning") {
  const Home home;
  home.add_perch("owner", perch_record("s"));
  CHECK_EQ(found(home, "s"), std::string("owner"), "first lookup");
  CHECK_EQ(index_entry(home).value_or("<none>"), std::string("-owner"), "index entry");
  CHECK_EQ(found(home, "s"), std::string("owner"), "second lookup");
}

CASERUN_CASE("perch_index::a_stale_entry_falls_back_to_scanning") {
  const Home home;
  home.add_perch("old-owner", perch_record("s"));
  CHECK_EQ(found(home, "s"), std::string("old-owner"), "first lookup");
  std::filesystem::remove_all(home.path() / "murlery/old-owner");
  home.add_perch("new-owner", perch_record("s"));
  CHECK_EQ(found(home, "s"), std::string("new-owner"), "after the owner moved");
  CHECK_EQ(index_entry(home).value_or("<none>"), std::string("-new-owner"), "index entry");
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

// A scan that gave up knows of no owner, and so remembers none; it keeps how far it got, and the
// scan that ends drops that.
CASERUN_CASE("perch_index::remembers_nothing_when_the_scan_gives_up") {
  const Home home;
  home.add_perch("owner", perch_record("s"));
  const auto search =
      murl::find_perch_indexed(home.path(), "s", murl::Deadline::after(std::chrono::seconds(0)));
  CHECK(search.gave_up);
  CHECK(!search.perch.has_value());
  CHECK(!index_entry(home).has_value());
  CHECK(index_file(home, ".scan").has_value());
  CHECK_EQ(found(home, "s"), std::string("owner"), "the next lookup, in time");
  CHECK(!index_file(home, ".scan").has_value());
}

// The scan goes on from where the kept progress says the last one stopped: the claimants it had
// found are chosen among, and the entries it had looked at are not read again. Progress that is
// torn, damaged or another session's costs a fresh scan, and so does one that went on and found
// no owner (the listing may have changed under it).
CASERUN_CASE("perch_index::a_scan_goes_on_from_where_the_last_one_stopped") {
  struct Row {
    std::string_view label;
    std::string_view claimant;  // the one the progress names; none when empty
    std::size_t torn = 0;       // bytes cut from the end of the progress
    std::string_view owner;
    std::size_t looked_at;
    std::string_view looked_at_field = "7";  // as the progress holds it
  };
  const Row rows[] = {
      {"whole: the claimant found earlier", "kept", 0, "kept", 7},
      {"torn", "kept", 3, "found", 2},
      {"whole, with no claimant: the scan starts again", "", 0, "found", 2},
      {"a claimant that is no perch name", "../kept", 0, "found", 2},
      {"a count with a byte after its number", "kept", 0, "found", 2, "7x"},
      {"a count with no number", "kept", 0, "found", 2, "x"},
      {"an empty count", "kept", 0, "found", 2, ""},
  };
  for (const auto& row : rows) {
    const std::string label(row.label);
    const Home home;
    home.add_perch("kept", perch_record("s"));
    home.add_perch("found", perch_record("s"));
    (void)murl::find_perch_indexed(home.path(), "s",
                                   murl::Deadline::after(std::chrono::seconds(0)));
    const auto progress = index_file(home, ".scan");
    CHECK_MSG(progress.has_value(), label + ": no progress kept");
    // As far as the end of the listing: nothing is left to read, so only what the progress holds
    // can name "kept" before "found".
    DIR* listing = ::opendir((home.path() / "murlery").c_str());
    long end = 0;
    while (const dirent* entry = ::readdir(listing)) end = entry->d_off;
    ::closedir(listing);
    std::string fields = std::string("s") + '\0' + murl::listing_stamp(home.path()) + '\0' +
                         std::to_string(end) + '\0' + std::string(row.looked_at_field) + '\0';
    if (!row.claimant.empty()) fields.append(row.claimant).append(1, '\0');
    std::string text = std::to_string(fields.size()) + '\0' + fields;
    text.resize(text.size() - row.torn);
    home.write(std::filesystem::relative(*progress, home.path()).string(), text);
    const auto search =
        murl::find_perch_indexed(home.path(), "s", murl::Deadline::after(std::chrono::seconds(10)));
    CHECK_EQ(search.perch ? search.perch->name : "<none>", std::string(row.owner), label);
    CHECK_EQ(search.looked_at, row.looked_at, label + ": entries looked at");
    CHECK_MSG(!index_file(home, ".scan").has_value(), label + ": the progress outlived its scan");
  }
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
    const auto text =
        home.read(std::filesystem::relative(entry.path(), home.path()).string()).value_or("");
    remembered.insert(text.substr(0, 1) + text.substr(text.find('/') + 1));
  }
  std::string left;
  for (const auto& perch : remembered) left += perch + " ";
  CHECK_EQ(left, std::string("-perch-3 -perch-4 "), "perches the entries left name");
}

// The owner rule: of the ready perches that record the session, one whose instance runs, then the
// first in byte order. An entry chosen because its instance ran is given up once it does not.
CASERUN_CASE("perch_index::a_perch_whose_instance_runs_is_preferred") {
  const Home home;
  home.add_perch("p9", record_with_pid("s", ::getpid()));
  home.add_perch("p5", record_with_pid("s", kNoProcess));
  CHECK_EQ(found(home, "s"), std::string("p9"), "the live instance's perch, over p5");
  CHECK_EQ(index_entry(home).value_or("<none>"), std::string("+p9"), "index entry");
  // The instance crashes, and the session is resumed in a new perch.
  home.write("murlery/p9/info.json", record_with_pid("s", kNoProcess));
  home.add_perch("p1", record_with_pid("s", ::getpid()));
  CHECK_EQ(found(home, "s"), std::string("p1"), "after p9's instance ended");
  CHECK_EQ(index_entry(home).value_or("<none>"), std::string("+p1"), "index entry");
  // No instance runs: the first in byte order, kept while none does.
  home.write("murlery/p1/info.json", record_with_pid("s", kNoProcess));
  CHECK_EQ(found(home, "s"), std::string("p1"), "with no instance running");
  CHECK_EQ(index_entry(home).value_or("<none>"), std::string("-p1"), "index entry");
}

// What stands at the index's path or an entry's is cleared, so that the owner is remembered.
CASERUN_CASE("perch_index::clears_what_stands_in_its_way") {
  for (const std::string_view obstacle : {"a link that loops", "a file", "an entry's directory"}) {
    const std::string label(obstacle);
    const Home home;
    home.add_perch("owner", perch_record("s"));
    const auto index = murl::perch_index_path(home.path());
    if (obstacle == "a link that loops") std::filesystem::create_symlink(index.filename(), index);
    if (obstacle == "a file") home.write(".murl-perch-index", "owner");
    if (obstacle == "an entry's directory") {
      CHECK_EQ(found(home, "s"), std::string("owner"), label + ": first lookup");
      const auto entry = *index_file(home);
      std::filesystem::remove(entry);
      std::filesystem::create_directory(entry);
    }
    CHECK_EQ(found(home, "s"), std::string("owner"), label);
    CHECK_EQ(index_entry(home).value_or("<none>"), std::string("-owner"), label + ": entry");
  }
}

}  // namespace
