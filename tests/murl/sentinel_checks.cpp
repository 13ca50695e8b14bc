// The sentinel: what counts as a recorded version, and how it is rewritten.
#include <string>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "murl/sentinel.h"
#include "test_support/home_fixture.h"

namespace {

using test_support::Home;

CASERUN_CASE("sentinel::recognises_only_a_recorded_semver") {
  struct Row {
    std::string_view content;
    std::string_view version;  // empty: no usable version (a first install)
  };
  constexpr Row kRows[] = {
      {R"({"version":"1.10.9"})", "1.10.9"},
      {"{\"version\":\"1.10.9\"}\n", "1.10.9"},
      {R"({ "version" : "1.10.9", "other": 1 })", "1.10.9"},
      {R"x({"version":"$(echo pwned)"})x", ""},
      {"not-json-at-all-just-garbage", ""},
      {"", ""},
      {R"(["1.10.9"])", ""},
      {R"({"version":1.109})", ""},
      {R"({"Version":"1.10.9"})", ""},
      {"{\"version\":\"1.10.9\xff\"}", ""},
  };
  for (const auto& row : kRows) {
    const Home home;
    home.write("last-seen-version.json", row.content);
    const auto version = caserun::require_ok(murl::read_sentinel(home.path()));
    const std::string got = version ? version->text : "";
    CHECK_EQ(got, std::string(row.version), "version read from " + std::string(row.content));
  }
}

CASERUN_CASE("sentinel::missing_or_directory_is_no_version") {
  const Home home;
  CHECK(!caserun::require_ok(murl::read_sentinel(home.path())));
  std::filesystem::create_directory(home.path() / "last-seen-version.json");
  CHECK(!caserun::require_ok(murl::read_sentinel(home.path())));
}

// A link that leads round in a loop records no version for certain, as a dangling one does: a
// damaged sentinel, which the next Stop replaces. (One that murl may not read is an error: see
// the host checks, which run murl as another user.)
CASERUN_CASE("sentinel::a_loop_of_links_records_nothing") {
  const Home home;
  std::filesystem::create_symlink("last-seen-version.json", home.path() / "last-seen-version.json");
  CHECK(!caserun::require_ok(murl::read_sentinel(home.path())));
}

CASERUN_CASE("sentinel::writes_the_compact_object_whole") {
  const Home home;
  home.write("last-seen-version.json", "a much longer earlier content that leaves no tail behind");
  caserun::require_ok(murl::write_sentinel(home.path(), *murl::parse_semver("1.10.9")));
  CHECK_EQ(home.read("last-seen-version.json").value_or("<none>"),
           std::string(R"({"version":"1.10.9"})"), "sentinel bytes");
}

CASERUN_CASE("sentinel::replaces_a_symbolic_link_instead_of_writing_through_it") {
  const Home home;
  home.write("elsewhere", "untouched");
  std::filesystem::create_symlink(home.path() / "elsewhere",
                                  home.path() / "last-seen-version.json");
  caserun::require_ok(murl::write_sentinel(home.path(), *murl::parse_semver("1.10.10")));
  CHECK_EQ(home.read("elsewhere").value_or("<none>"), std::string("untouched"), "link target");
  CHECK(!std::filesystem::is_symlink(home.path() / "last-seen-version.json"));
}

CASERUN_CASE("sentinel::a_failed_write_is_reported_with_its_path") {
  const Home home;
  const auto missing = home.path() / "no-such-directory";
  const auto written = murl::write_sentinel(missing, *murl::parse_semver("1.10.10"));
  CHECK(!written.ok());
  CHECK_MSG(written.message().contains(missing.string()), "error: " + written.message());
}

}  // namespace
