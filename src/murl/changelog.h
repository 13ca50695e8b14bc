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

// The heading on `line` (without its line feed; a trailing carriage return is allowed), or none.
std::optional<ReleaseHeading> parse_release_heading(std::string_view line);

struct ChangelogSummary {
  int steps = 1;  // releases X with old < X <= new; 1 when the changelog names none of them
  std::optional<std::string> old_date;
  std::optional<std::string> new_date;
};

// Accumulates a summary line by line, so that a changelog of any size is read in one pass with
// memory bounded by the releases in range.
class ChangelogScanner {
 public:
  ChangelogScanner(const Semver& old_version, const Semver& new_version);
  void line(std::string_view text);
  ChangelogSummary summary() const;

 private:
  struct ByPrecedence {
    bool operator()(const Semver& left, const Semver& right) const;
  };
  const Semver& old_;
  const Semver& new_;
  std::set<Semver, ByPrecedence> in_range_;
  ChangelogSummary summary_;
};

ChangelogSummary summarize_changelog_text(std::string_view text, const Semver& old_version,
                                          const Semver& new_version);

// A missing or unreadable changelog gives the summary of an empty one.
ChangelogSummary summarize_changelog(const std::filesystem::path& path, const Semver& old_version,
                                     const Semver& new_version);

}  // namespace murl
