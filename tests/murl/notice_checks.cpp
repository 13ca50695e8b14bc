// The notice body: every text a reader relies on, filled placeholders, literal variables.
#include <string>
#include <string_view>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "fixture_changelog.h"
#include "murl/changelog.h"
#include "murl/notice.h"

namespace {

using murl::parse_semver;

std::string notice_for(std::string_view old_text, std::string_view new_text,
                       std::string_view changelog) {
  const auto old_version = *parse_semver(old_text);
  const auto new_version = *parse_semver(new_text);
  return murl::render_notice(old_version, new_version,
                             murl::summarize_changelog_text(changelog, old_version, new_version));
}

CASERUN_CASE("notice::holds_every_required_text") {
  const auto body = notice_for("1.10.5", "1.10.10", murl_checks::kFixtureChangelog);
  constexpr std::string_view kRequired[] = {
      "<qob-version-changelog>",
      "</qob-version-changelog>",
      "<old>1.10.5</old>",
      "<new>1.10.10</new>",
      "<step_count>5</step_count>",
      "<changelog_path>$CLAUDE_PLUGIN_ROOT/CHANGELOG.md</changelog_path>",
      "\"Yes, full changelog\"",
      "\"Yes, highlights only\"",
      "\"Skip\"",
      "read $CLAUDE_PLUGIN_ROOT/CHANGELOG.md",
      "2026-05-11",
      "2026-05-16",
  };
  for (const auto text : kRequired) {
    CHECK_MSG(body.contains(text), "missing " + std::string(text) + " in:\n" + body);
  }
  for (const auto placeholder : {"{old}", "{new}", "{step_count}", "{old_date}", "{new_date}"}) {
    CHECK_MSG(!body.contains(placeholder),
              "unfilled " + std::string(placeholder) + " in:\n" + body);
  }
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
