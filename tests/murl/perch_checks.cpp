// Which perch owns a session.
#include <string>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "murl/perch.h"
#include "test_support/home_fixture.h"

namespace {

using test_support::Home;
using test_support::perch_record;

std::string found(const Home& home, std::string_view session) {
  const auto perch = murl::find_perch(home.path(), session);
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
  };
  for (const auto& row : rows) {
    const Home home;
    home.add_perch("p", row.info_json, row.ready);
    CHECK_EQ(found(home, "s"), std::string("<none>"), std::string(row.why));
  }
}

CASERUN_CASE("perch::name_comes_from_the_directory_not_the_record") {
  const Home home;
  home.add_perch("dir-name", R"({"murl_id":"../../escape","session_id":"s","mode":"live"})");
  const auto perch = murl::find_perch(home.path(), "s");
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

}  // namespace
