#include <string>

#include "entries.h"
#include "murl/changelog.h"
#include "split.h"

namespace murl_fuzz {
namespace {

murl::Semver version_or(std::string_view text, std::string_view fallback) {
  if (auto version = murl::parse_semver(text)) return std::move(*version);
  return *murl::parse_semver(fallback);
}

std::string with_crlf(std::string_view text) {
  std::string result;
  for (const char c : text) {
    if (c == '\n') result.push_back('\r');
    result.push_back(c);
  }
  return result;
}

void check_headings(std::string_view text) {
  while (!text.empty()) {
    const auto heading = murl::parse_release_heading(take_line(text));
    if (!heading) continue;
    const auto reparsed = murl::parse_semver(heading->version.text);
    require(reparsed && reparsed->text == heading->version.text,
            "a heading's version does not parse again");
    require(heading->date.size() == 10, "a heading's date is not YYYY-MM-DD");
  }
}

}  // namespace

// Input: the old version on the first line, the new one on the second (a default when either is
// not a version, so the changelog is fuzzed all the same), then the changelog.
void changelog(std::string_view input) {
  const auto old_version = version_or(take_line(input), "1.0.0");
  const auto new_version = version_or(take_line(input), "2.0.0");
  check_headings(input);

  const auto summary = murl::summarize_changelog_text(input, old_version, new_version);
  require(summary.steps >= 1, "fewer than one step");
  if (murl::compare_precedence(old_version, new_version) >= 0) {
    require(summary.steps == 1, "releases counted in an empty range");
  }
  // Windows line ends must not change what the notice says.
  if (input.find('\r') == std::string_view::npos) {
    const auto crlf = murl::summarize_changelog_text(with_crlf(input), old_version, new_version);
    require(crlf.steps == summary.steps && crlf.old_date == summary.old_date &&
                crlf.new_date == summary.new_date,
            "CRLF line ends change the summary");
  }
}

}  // namespace murl_fuzz
