// Which perch owns a session.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "murl/perch.h"
#include "support/unique_fd.h"
#include "support/write_all.h"
#include "test_support/home_fixture.h"

namespace {

using test_support::Home;
using test_support::perch_record;

murl::Deadline far_deadline() { return murl::Deadline::after(std::chrono::seconds(10)); }

// A whole scan of murlery for `session`, passing by linked records as the hook does.
murl::PerchScan scan(const Home& home, std::string_view session, const murl::Deadline& deadline) {
  return murl::scan_perches(home.path(), session, deadline, murl::LinkedRecords::skipped);
}

std::optional<murl::Perch> find(const Home& home, std::string_view session) {
  const auto whole = scan(home, session, far_deadline());
  CHECK_MSG(!whole.gave_up, "a scan gave up long before its deadline");
  return murl::owner_of(home.path(), whole);
}

std::string found(const Home& home, std::string_view session) {
  const auto perch = find(home, session);
  return perch ? perch->name : "<none>";
}

CASERUN_CASE("perch::finds_the_perch_recording_the_session") {
  const Home home;
  home.add_perch("a-other", perch_record("another-session"));
  home.add_perch("test-murl", perch_record("test-session"));
  home.write("murlery/stray-file", perch_record("test-session"));
  CHECK_EQ(found(home, "test-session"), std::string("test-murl"), "owner");
  CHECK_EQ(found(home, "missing-session"), std::string("<none>"), "unknown session");
  CHECK_EQ(found(home, ""), std::string("<none>"), "empty session id");
}

CASERUN_CASE("perch::skips_perches_that_are_not_ready_or_unreadable") {
  struct Row {
    std::string_view why;
    std::string_view info_json;
    bool ready;
  };
  const std::string good = perch_record("s");
  const Row rows[] = {
      {"no ready marker", good, false},
      {"info.json not JSON", "{session_id: s}", true},
      {"info.json not an object", R"(["s"])", true},
      {"session_id not a text", R"({"session_id":1})", true},
      {"session_id differs only in case", R"({"session_id":"S"})", true},
      {"info.json not UTF-8", "{\"session_id\":\"s\xff\"}", true},
      {"session_id in another member", R"({"session_id":"t","owner":"s"})", true},
      {"session_id escaped, but another", R"({"session_id":"\u0073-2"})", true},
  };
  for (const auto& row : rows) {
    const Home home;
    home.add_perch("p", row.info_json, row.ready);
    CHECK_EQ(found(home, "s"), std::string("<none>"), std::string(row.why));
  }
}

// The ready marker is a file: a directory of that name, or a link that leads nowhere, is none.
CASERUN_CASE("perch::a_ready_marker_that_is_no_file_is_none") {
  for (const bool directory : {true, false}) {
    const Home home;
    home.add_perch("p", perch_record("s"), false);
    const auto marker = home.path() / "murlery/p/ready";
    if (directory) {
      std::filesystem::create_directory(marker);
    } else {
      std::filesystem::create_symlink("/nonexistent", marker);
    }
    CHECK_EQ(found(home, "s"), std::string("<none>"),
             directory ? "a directory" : "a dangling link");
  }
}

CASERUN_CASE("perch::name_comes_from_the_directory_not_the_record") {
  const Home home;
  home.add_perch("dir-name", R"({"murl_id":"../../escape","session_id":"s","mode":"live"})");
  const auto perch = find(home, "s");
  CHECK(perch.has_value());
  CHECK_EQ(perch->name, std::string("dir-name"), "perch name");
  CHECK_EQ(perch->mode, std::string("live"), "perch mode");
  CHECK(perch->directory == home.path() / "murlery" / "dir-name");
}

CASERUN_CASE("perch::first_by_name_wins_when_two_claim_a_session") {
  const Home home;
  home.add_perch("zeta", perch_record("s"));
  home.add_perch("alpha", perch_record("s"));
  CHECK_EQ(found(home, "s"), std::string("alpha"), "owner");
}

// The byte test passes a record by only when the parser would too: a record that names the
// session holds its id between quotation marks, or an escape.
CASERUN_CASE("perch::the_byte_test_rules_out_only_records_that_cannot_name_the_session") {
  struct Row {
    std::string_view record;
    std::string_view session;
    bool may_name;
  };
  const Row rows[] = {
      {R"({"session_id":"s"})", "s", true},
      {R"({"session_id":"s-1","mode":"listen"})", "s", false},
      {R"({"session_id":"S"})", "s", false},
      {R"({"session_id":"\u0073"})", "s", true},
      {R"({"session_id":"t","path":"C:\\s"})", "s", false},  // an escape, decoded: not the id
      {R"({"session_id":"a\"b"})", "a\"b", true},
      {R"({"session_id":"a b"})", "a\"b", false},  // a quotation mark is always escaped
      {R"({"session_id":"line\nfeed"})", "line\nfeed", true},
      {"{\"session_id\":\"caf\xc3\xa9\"}", "caf\xc3\xa9", true},
      {R"({"session_id":"caf\u00e9"})", "caf\xc3\xa9", true},
      {R"({"session_id":"s-1","note":"caf\u00e9"})", "s", false},      // decoded: no string is "s"
      {R"({"session_id":"\ud83d\ude00"})", "\xf0\x9f\x98\x80", true},  // a surrogate pair
      {R"({"session_id":"x","note":"\ud83d\ude00"})", "\xf0\x9f\x98\x81", false},  // another pair
      {R"({"session_id":"\ud83d"})", "s", true},  // half a pair: the parser decides
      {R"({"session_id":"\q"})", "q", true},      // no escape JSON has: the parser decides
      // Escapes in a string before the id's: an escaped quotation mark does not end it, an escaped
      // backslash before its quotation mark does not keep it open.
      {R"({"note":"say \"hi\"","session_id":"\u0073"})", "s", true},
      {R"({"path":"C:\\","session_id":"\u0073"})", "s", true},
      {R"({"path":"C:\\\"","session_id":"\u0073"})", "s", true},
      {R"({"session_id":"x"})", "", false},
      {"", "s", false},
  };
  for (const auto& row : rows) {
    const std::string label = std::string(row.record) + " for " + std::string(row.session);
    CHECK_EQ(murl::may_name_session(row.record, row.session), row.may_name, label);
    if (murl::mode_if_session(row.record, row.session)) {
      CHECK_MSG(murl::may_name_session(row.record, row.session), label + ": ruled out, yet named");
    }
  }
}

// Whatever bytes a session id holds, a record written by a JSON library names it.
CASERUN_CASE("perch::records_name_session_ids_that_need_escapes") {
  for (const std::string& session :
       {std::string("a\"b"), std::string("back\\slash"), std::string("tab\there"),
        std::string("nul\0inside", 10), std::string("caf\xc3\xa9"), std::string("slash/s")}) {
    const Home home;
    nlohmann::json record = {{"session_id", session}, {"mode", "live"}};
    home.add_perch("p", record.dump());
    CHECK_EQ(found(home, session), std::string("p"), "session " + nlohmann::json(session).dump());
    home.add_perch("q", nlohmann::json({{"session_id", session + "x"}}).dump());
    CHECK_EQ(found(home, session + "x"), std::string("q"), "a longer id");
  }
}

// A record is read where it lies: one that is a link to a record elsewhere is none.
CASERUN_CASE("perch::a_record_that_is_a_link_is_none") {
  const Home home;
  home.write("elsewhere.json", perch_record("s"));
  home.add_perch("p", perch_record("other"));
  std::filesystem::remove(home.path() / "murlery/p/info.json");
  std::filesystem::create_symlink(home.path() / "elsewhere.json",
                                  home.path() / "murlery/p/info.json");
  CHECK_EQ(found(home, "s"), std::string("<none>"), "owner");
}

// The scan keeps, in the progress a later scan goes on from, every entry whose record named the
// session: a scan that gives up and is resumed chooses among them without reading them again.
CASERUN_CASE("perch::a_scan_keeps_the_entries_that_claimed_the_session") {
  const Home home;
  home.add_perch("a", perch_record("s"));
  home.add_perch("b", perch_record("other"));
  home.add_perch("c", perch_record("s"));
  auto claimants = scan(home, "s", far_deadline()).progress.claimants;
  std::sort(claimants.begin(), claimants.end());
  CHECK_EQ(claimants.size(), std::size_t{2}, "claimants");
  CHECK_EQ(claimants[0] + " " + claimants[1], std::string("a c"), "claimants");
}

// A record is a regular file: a FIFO that holds a whole record naming the session, its writer
// gone, is none, though reading it gives the record.
CASERUN_CASE("perch::a_record_that_is_no_regular_file_is_none") {
  const Home home;
  home.add_perch("a-fifo", perch_record("other"));
  home.add_perch("b-file", perch_record("s"));
  const auto path = home.path() / "murlery/a-fifo/info.json";
  std::filesystem::remove(path);
  CHECK(::mkfifo(path.c_str(), 0600) == 0);
  // This end keeps what was written in the FIFO once its writer has closed.
  const support::UniqueFd kept(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  CHECK(kept.valid());
  {
    const support::UniqueFd writer(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    CHECK(writer.valid());
    CHECK(support::write_all(writer.get(), perch_record("s")));
  }
  CHECK_EQ(found(home, "s"), std::string("b-file"), "owner");
}

// A record larger than a record can be is not parsed, even when it names the session.
CASERUN_CASE("perch::a_record_over_64_kib_is_none") {
  const Home home;
  const std::string head = R"({"session_id":"s","mode":"live","pad":")";
  const std::string tail = "\"}";
  home.add_perch("at-limit", head + std::string(65536 - head.size() - tail.size(), 'x') + tail);
  CHECK_EQ(found(home, "s"), std::string("at-limit"), "a record of 64 KiB");
  home.add_perch("a-over", head + std::string(65537 - head.size() - tail.size(), 'x') + tail);
  CHECK_EQ(found(home, "s"), std::string("at-limit"), "a record one byte over");
}

// The scan looks at the deadline as it goes: once it has passed, the scan gives up without an
// answer instead of finishing late.
CASERUN_CASE("perch::a_scan_past_its_deadline_gives_up") {
  const Home home;
  home.add_perch("owner", perch_record("s"));
  home.add_perch("other", perch_record("t"));
  const auto late = scan(home, "s", murl::Deadline::after(std::chrono::seconds(0)));
  CHECK(late.gave_up);
  CHECK(!murl::owner_of(home.path(), late).has_value());
  CHECK_EQ(late.progress.looked_at, std::size_t{0}, "entries looked at");
  CHECK_MSG(murl::scan_gave_up_text(late.progress.looked_at).contains("after looking at 0 entries"),
            murl::scan_gave_up_text(late.progress.looked_at));
}

// `murl status` reads the records of links too, to tell why a session has no perch; a link is
// still no perch, and the first perch in byte order wins over a link before it.
CASERUN_CASE("perch::a_scan_with_linked_records_tells_why_each_claim_is_no_perch") {
  const Home home;
  home.add_perch("zeta", perch_record("s"));
  home.add_perch("beta", perch_record("s"), /*ready=*/false);
  std::filesystem::create_directory(home.path() / "outside");
  home.write("outside/info.json", perch_record("s"));
  home.write("outside/ready", "");
  std::filesystem::create_directory_symlink(home.path() / "outside", home.path() / "murlery/alpha");
  const auto scan = murl::scan_perches(home.path(), "s", far_deadline(), murl::LinkedRecords::read);
  CHECK(!scan.gave_up);
  CHECK_EQ(scan.progress.looked_at, std::size_t{3}, "entries looked at");
  std::string claims;
  for (const auto& claim : scan.claims) {
    claims += claim.name + ": " +
              std::string(claim.why_no_perch.empty() ? "perch" : claim.why_no_perch) + "; ";
  }
  CHECK_EQ(claims, std::string("alpha: a symbolic link; beta: not ready; zeta: perch; "), "claims");
  const auto perch = murl::owner_of(home.path(), scan);
  CHECK_EQ(perch ? perch->name : "<none>", std::string("zeta"), "the perch");
  const auto hooks =
      murl::scan_perches(home.path(), "s", far_deadline(), murl::LinkedRecords::skipped);
  CHECK_EQ(hooks.claims.size(), std::size_t{2}, "claims when links are not read");
}

}  // namespace
