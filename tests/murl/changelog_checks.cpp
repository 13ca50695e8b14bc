// Release headings, step counts and dates read from the plugin's changelog.
#include <string>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "caserun/temp_dir.h"
#include "murl/changelog.h"
#include "support/whole_file.h"
#include "test_support/fixture_changelog.h"

namespace {

using murl::parse_release_heading;
using murl::parse_semver;
using test_support::kFixtureChangelog;

// Both versions must be well formed, because the parse results are dereferenced unchecked.
murl::ChangelogSummary summary_of(std::string_view text, std::string_view old_version,
                                  std::string_view new_version) {
  return murl::summarize_changelog_text(text, *parse_semver(old_version),
                                        *parse_semver(new_version));
}

CASERUN_CASE("changelog::reads_only_well_formed_headings") {
  struct Row {
    std::string_view line;
    std::string_view version;  // empty: not a heading
    std::string_view date;
  };
  // The rows pin how strict the form is. Spaces, tabs or a carriage return may trail the line, and
  // [YANKED] may follow the date after a space, but other trailing text spoils the heading. The
  // version needs brackets and three numbers, with a pre-release allowed, and the month needs two
  // digits, so 2026-5-16 is refused.
  constexpr Row kRows[] = {
      {"## [1.10.10] - 2026-05-16", "1.10.10", "2026-05-16"},
      {"## [1.10.10] - 2026-05-16\r", "1.10.10", "2026-05-16"},
      {"## [1.10.10] - 2026-05-16  \t", "1.10.10", "2026-05-16"},
      {"## [1.10.10] - 2026-05-16 [YANKED]", "1.10.10", "2026-05-16"},
      {"## [1.10.10] - 2026-05-16 [YANKED] \r", "1.10.10", "2026-05-16"},
      {"## [1.10.10] - 2026-05-16[YANKED]", "", ""},
      {"## [1.10.10] - [YANKED]", "", ""},
      {"## [2.0.0-rc.1] - 2027-01-02", "2.0.0-rc.1", "2027-01-02"},
      {"## [1.10.9] - 2029-09-19", "1.10.9", "2029-09-19"},
      {"## [3.4.8] - 2034-07-28", "3.4.8", "2034-07-28"},
      {"## [Unreleased]", "", ""},
      {"## 1.10.10 - 2026-05-16", "", ""},
      {"### [1.10.10] - 2026-05-16", "", ""},
      {"## [1.10.10] 2026-05-16", "", ""},
      {"## [1.10.10] - 2026-5-16", "", ""},
      {"## [1.10.10] - 2026-05-16 (yanked)", "", ""},
      {"## [1.10] - 2026-05-16", "", ""},
      {"- Entry for 1.10.9.", "", ""},
  };
  for (const auto& row : kRows) {
    const auto heading = parse_release_heading(row.line);
    // The expected date of such a row is not looked at, as there is no heading to take it from.
    if (row.version.empty()) {
      CHECK_MSG(!heading, "not a heading: " + std::string(row.line));
      continue;
    }
    CHECK_MSG(heading.has_value(), "a heading: " + std::string(row.line));
    CHECK_EQ(heading->version.text, std::string(row.version),
             "version of " + std::string(row.line));
    CHECK_EQ(heading->date, std::string(row.date), "date of " + std::string(row.line));
  }
}

CASERUN_CASE("changelog::counts_releases_after_old_up_to_new") {
  struct Row {
    std::string_view old_version, new_version;
    int steps;
  };
  // The old version is left out and the new one counted: from 1.10.5 to 1.10.10 come 6, 7, 8, 9
  // and 10, so 5 steps. Where no release lies in between, the count is still 1. That covers a step
  // down to a pre-release, a new version that is not listed, and one that differs only in build
  // metadata, which has no weight in semver order.
  constexpr Row kRows[] = {
      {"1.10.9", "1.10.10", 1},      {"1.10.5", "1.10.10", 5},     {"1.10.4", "1.10.10", 6},
      {"1.10.5", "1.10.7", 2},       {"1.10.7", "1.10.7-rc.1", 1},  // none in range
      {"1.10.10", "1.11.0", 1},                                     // none in range
      {"1.10.9", "1.10.9+build", 1},
  };
  for (const auto& row : kRows) {
    CHECK_EQ(summary_of(kFixtureChangelog, row.old_version, row.new_version).steps, row.steps,
             std::string(row.old_version) + " -> " + std::string(row.new_version));
  }
}

// Changelogs as people save them: the headings still count.
CASERUN_CASE("changelog::reads_headings_as_editors_leave_them") {
  // Rebuilds the fixture with the suffix before each line feed. It relies on the fixture ending in
  // a line feed: then find succeeds for every line, and start ends up exactly at the size, which
  // stops the loop.
  const auto each_line = [](std::string_view suffix) {
    std::string text;
    for (std::size_t start = 0, end; start < kFixtureChangelog.size(); start = end + 1) {
      end = kFixtureChangelog.find('\n', start);
      text.append(kFixtureChangelog.substr(start, end - start)).append(suffix).append("\n");
    }
    return text;
  };
  const struct {
    std::string_view label;
    std::string text;
  } rows[] = {
      {"a byte-order mark first", "\xEF\xBB\xBF" + std::string(kFixtureChangelog)},
      {"a byte-order mark right before the first heading",
       "\xEF\xBB\xBF" + std::string(kFixtureChangelog.substr(kFixtureChangelog.find("## ")))},
      {"white space after every line", each_line("  \t ")},
      {"CRLF line ends", each_line("\r")},
  };
  for (const auto& row : rows) {
    // The expected values are those of the plain fixture, so a variant that loses even one heading
    // in the range shows up as fewer steps or an unknown date.
    const auto summary = summary_of(row.text, "1.10.5", "1.10.10");
    CHECK_EQ(summary.steps, 5, std::string(row.label) + ": steps");
    CHECK_EQ(summary.old_date.value_or("unknown"), std::string("2026-05-11"),
             std::string(row.label) + ": old date");
    CHECK_EQ(summary.new_date.value_or("unknown"), std::string("2026-05-16"),
             std::string(row.label) + ": new date");
  }
}

CASERUN_CASE("changelog::counts_a_release_listed_twice_once") {
  // The appended heading becomes a line of its own because the fixture ends in a line feed.
  // Counting headings instead of distinct versions would give 2 here.
  const std::string text = std::string(kFixtureChangelog) + "## [1.10.10] - 2026-05-16\n";
  CHECK_EQ(summary_of(text, "1.10.9", "1.10.10").steps, 1, "duplicate heading");
}

CASERUN_CASE("changelog::dates_come_from_the_headings") {
  const auto summary = summary_of(kFixtureChangelog, "1.10.9", "1.10.10");
  CHECK(summary.old_date == "2026-05-15");
  CHECK(summary.new_date == "2026-05-16");
  // Neither version has a heading in the fixture, so both dates stay empty instead of being taken
  // from the nearest release.
  const auto unknown = summary_of(kFixtureChangelog, "1.9.0", "1.11.0");
  CHECK(!unknown.old_date && !unknown.new_date);
}

// An editor may leave the last line without a line feed: its heading counts all the same, in a
// file as in a text.
CASERUN_CASE("changelog::a_last_heading_without_a_line_feed_is_read") {
  // The old version's heading is the unended last line, so the old date is the one that would go
  // missing.
  const std::string text = "## [1.10.10] - 2026-05-16\n## [1.10.9] - 2026-05-15";
  const auto dir = caserun::require_ok(caserun::TempDir::create("murl-changelog-"));
  caserun::require_ok(support::write_file(dir.path() / "CHANGELOG.md", text));
  const auto old_version = *parse_semver("1.10.9");
  const auto new_version = *parse_semver("1.10.10");
  // The file reader and the text reader get the same content and must agree.
  const murl::ChangelogSummary summaries[] = {
      murl::summarize_changelog(dir.path() / "CHANGELOG.md", old_version, new_version),
      murl::summarize_changelog_text(text, old_version, new_version)};
  for (const auto& summary : summaries) {
    CHECK_EQ(summary.old_date.value_or("unknown"), std::string("2026-05-15"), "old date");
    CHECK_EQ(summary.new_date.value_or("unknown"), std::string("2026-05-16"), "new date");
  }
}

CASERUN_CASE("changelog::missing_or_unusable_file_counts_one_step") {
  const auto dir = caserun::require_ok(caserun::TempDir::create("murl-changelog-"));
  const auto old_version = *parse_semver("1.10.5");
  const auto new_version = *parse_semver("1.10.10");
  // The directory was just created and nothing was written to it, so the path does not exist.
  const auto missing =
      murl::summarize_changelog(dir.path() / "CHANGELOG.md", old_version, new_version);
  CHECK_EQ(missing.steps, 1, "missing changelog");
  // A path that exists but cannot be read as a file must end in the same fallback as a missing
  // one.
  const auto directory = murl::summarize_changelog(dir.path(), old_version, new_version);
  CHECK_EQ(directory.steps, 1, "a directory in place of the changelog");
}

// The file is read in chunks; a heading split across two chunks, and a line far longer than any
// heading before it, must not change the result.
CASERUN_CASE("changelog::reads_files_across_chunk_boundaries") {
  const auto dir = caserun::require_ok(caserun::TempDir::create("murl-changelog-"));
  const auto path = dir.path() / "CHANGELOG.md";
  // The padding and its line feed move the fixture across offset 65536. At 65536 - 20 the fixture
  // starts at 65517, 19 bytes before that offset; at 65536 - 5 it starts 4 bytes before, and at
  // 65536 just after it. The last value makes a first line that runs past three multiples of
  // 65536.
  for (const std::size_t padding : {65536 - 20, 65536 - 5, 65536, 200000}) {
    caserun::require_ok(support::write_file(
        path, std::string(padding, 'x') + '\n' + std::string(kFixtureChangelog)));
    const auto summary =
        murl::summarize_changelog(path, *parse_semver("1.10.5"), *parse_semver("1.10.10"));
    CHECK_EQ(summary.steps, 5, "steps after " + std::to_string(padding) + " bytes of padding");
    CHECK(summary.new_date == "2026-05-16");
  }
}

// Only the start of a changelog is read, and a line cut at that bound is not read as a heading.
CASERUN_CASE("changelog::reads_only_the_start_of_a_file") {
  const auto dir = caserun::require_ok(caserun::TempDir::create("murl-changelog-"));
  const auto path = dir.path() / "CHANGELOG.md";
  constexpr std::string_view kHeading = "## [1.10.10] - 2026-05-16 [YANKED]\n";
  const struct {
    std::size_t cut_after;  // bytes of the heading line within the bound
    // The heading line is 35 bytes with its line feed. Keeping 34 loses just the line feed;
    // keeping 26 leaves "## [1.10.10] - 2026-05-16 ", which would pass as a heading on its own, so
    // this row shows that a cut line is dropped and not merely misread.
    bool read;
  } rows[] = {{kHeading.size(), true}, {kHeading.size() - 1, false}, {26, false}};
  for (const auto& row : rows) {
    // The x's and their line feed take up the bound less cut_after bytes, so exactly cut_after
    // bytes of the heading fit. The fixture then lies wholly past the bound, although it lists
    // 1.10.10 too.
    caserun::require_ok(support::write_file(
        path, std::string(murl::kMaxChangelogBytes - row.cut_after - 1, 'x') + '\n' +
                  std::string(kHeading) + std::string(kFixtureChangelog)));
    const auto summary =
        murl::summarize_changelog(path, *parse_semver("1.10.9"), *parse_semver("1.10.10"));
    CHECK_EQ(summary.new_date.has_value(), row.read,
             "the heading with " + std::to_string(row.cut_after) + " bytes within the bound");
    // The heading of 1.10.9 is found only in the fixture, so an old date would mean that reading
    // went on past the bound.
    CHECK(!summary.old_date);
  }
}

}  // namespace
