// The plugin's CHANGELOG.md, as far as the notice needs it: the release headings
// "## [X.Y.Z] - YYYY-MM-DD", from which murl counts the releases between two versions and
// looks up their dates.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "murl/semver.h"

namespace murl {

struct ReleaseHeading {
  Semver version;
  std::string date;  // YYYY-MM-DD, digits checked, calendar not
};

// The heading on `line` (without its line feed), or none. White space after the date (a carriage
// return included) and a " [YANKED]" mark after it are allowed.
std::optional<ReleaseHeading> parse_release_heading(std::string_view line);

struct ChangelogSummary {
  int steps = 1;  // releases X with old < X <= new; 1 when the changelog names none of them
  std::optional<std::string> old_date;
  std::optional<std::string> new_date;
};

// Accumulates a summary line by line, so that a changelog is read in one pass with memory bounded
// by the releases in range. A byte-order mark before the first line is skipped.
class ChangelogScanner {
 public:
  ChangelogScanner(Semver old_version, Semver new_version);
  void line(std::string_view text);
  ChangelogSummary summary() const;

 private:
  struct ByPrecedence {
    bool operator()(const Semver& left, const Semver& right) const;
  };
  Semver old_;
  Semver new_;
  bool first_line_ = true;
  std::set<Semver, ByPrecedence> in_range_;
  ChangelogSummary summary_;
};

// A changelog lists its newest releases first: only this much of its start is read, so that a
// huge file, or a link to a file that never ends, cannot hold the run up.
inline constexpr std::size_t kMaxChangelogBytes = std::size_t{4} << 20;

ChangelogSummary summarize_changelog_text(std::string_view text, const Semver& old_version,
                                          const Semver& new_version);

// A missing or unreadable changelog gives the summary of an empty one. Only its first
// kMaxChangelogBytes are read; a line cut there is not read.
ChangelogSummary summarize_changelog(const std::filesystem::path& path, const Semver& old_version,
                                     const Semver& new_version);

}  // namespace murl
