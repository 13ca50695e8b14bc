// The notice body: the canonical text, unknown dates, and placeholders filled once.
#include <filesystem>
#include <string>
#include <string_view>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "murl/changelog.h"
#include "murl/notice.h"
#include "support/whole_file.h"
#include "test_support/fixture_changelog.h"

namespace {

using murl::parse_semver;

std::string notice_for(std::string_view old_text, std::string_view new_text,
                       std::string_view changelog) {
  const auto old_version = *parse_semver(old_text);
  const auto new_version = *parse_semver(new_text);
  return murl::render_notice(old_version, new_version,
                             murl::summarize_changelog_text(changelog, old_version, new_version));
}

// The reference is the one place the canonical notice is written down; the integration suite
// holds the live notice to it too.
CASERUN_CASE("notice::matches_the_reference_fixture_byte_for_byte") {
  const auto path =
      std::filesystem::path(MURL_CHECKS_FIXTURES_DIR) / "version_changelog_block_reference.txt";
  const std::string reference = caserun::require_ok(support::read_file(path));
  CHECK_EQ(notice_for("1.10.9", "1.10.10", test_support::kFixtureChangelog), reference,
           "the notice for 1.10.9 -> 1.10.10 against " + path.string());
}

CASERUN_CASE("notice::names_unknown_dates_plainly") {
  const auto body = notice_for("1.9.0", "2.0.0", "");
  CHECK(body.contains("(released on an unknown date)"));
  CHECK(body.contains("<step_count>1</step_count>"));
}

CASERUN_CASE("notice::fills_placeholders_in_one_pass") {
  struct Row {
    std::string_view text, expected;
  };
  constexpr Row kRows[] = {
      {"{old}->{new}", "A{new}->B"},  // an inserted value is never expanded again
      {"{a}{old}", "{a}A{new}"},      // unknown names stay
      {"{{old}}", "{A{new}}"},       {"{old", "{old"}, {"", ""},
  };
  for (const auto& row : kRows) {
    CHECK_EQ(murl::fill_placeholders(row.text, {{"old", "A{new}"}, {"new", "B"}}),
             std::string(row.expected), "filling " + std::string(row.text));
  }
}

}  // namespace
