/*
 * Turns changelog text into a step count and two release dates. The text or the file is cut into
 * lines by feed_lines, and ChangelogScanner::line tries each one as a heading and compares its
 * version with the old and the new one. The scanner holds all the state between lines, so they
 * must arrive in file order. A line left without a line feed is handed over separately by the
 * caller, and summary() then derives the result.
 */
#include "murl/changelog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "support/retry.h"
#include "support/unique_fd.h"

namespace murl {
namespace {

// Longer lines cannot be headings; only this much of each line is kept while reading a file.
constexpr std::size_t kMaxHeadingBytes = 256;

// The size test comes first, so that the fixed positions 4 and 7 exist.
bool is_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

// Hands the complete lines of `chunk` to the scanner; an unfinished last line is kept in `line`
// for the next chunk. Only a line's first kMaxHeadingBytes + 1 bytes are kept.
void feed_lines(std::string_view chunk, std::string& line, ChangelogScanner& scanner) {
  while (!chunk.empty()) {
    const auto end = chunk.find('\n');
    // The line never holds more than 257 bytes, so the subtraction cannot wrap. With 250 bytes
    // kept, 7 more are taken and the rest of the line is dropped; without a line feed, substr(0,
    // npos) offers the whole chunk.
    line.append(chunk.substr(0, end).substr(0, kMaxHeadingBytes + 1 - line.size()));
    if (end == std::string_view::npos) return;
    scanner.line(line);
    line.clear();
    chunk.remove_prefix(end + 1);
  }
}

// Gives a view into the same text, empty when it is all blanks. The carriage return is in the set
// for files with CRLF line ends.
std::string_view trim_trailing_blanks(std::string_view text) {
  const auto end = text.find_last_not_of(" \t\r");
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

}  // namespace

std::optional<ReleaseHeading> parse_release_heading(std::string_view line) {
  constexpr std::string_view kOpen = "## [";
  constexpr std::string_view kSeparator = "] - ";
  constexpr std::string_view kYanked = "[YANKED]";
  line = trim_trailing_blanks(line);
  if (!line.starts_with(kOpen)) return std::nullopt;
  line.remove_prefix(kOpen.size());
  // In "1.2.3] - 2024-05-01" the separator is found at 5, so the version is the first 5 characters
  // and the date starts at 9.
  const auto close = line.find(kSeparator);
  if (close == std::string_view::npos) return std::nullopt;
  auto version = parse_semver(line.substr(0, close));
  auto date = line.substr(close + kSeparator.size());
  if (date.ends_with(kYanked)) {
    date.remove_suffix(kYanked.size());
    const auto trimmed = trim_trailing_blanks(date);
    // "2024-05-01 [YANKED]" leaves 11 characters, trimmed to 10; "2024-05-01[YANKED]" leaves 10
    // with nothing to trim and is no heading.
    if (trimmed.size() == date.size()) return std::nullopt;  // "[YANKED]" stands apart
    date = trimmed;
  }
  if (!version || !is_date(date)) return std::nullopt;
  return ReleaseHeading{std::move(*version), std::string(date)};
}

// Versions of equal precedence are one key of the set, so a release listed twice counts as one
// step.
bool ChangelogScanner::ByPrecedence::operator()(const Semver& left, const Semver& right) const {
  return compare_precedence(left, right) < 0;
}

ChangelogScanner::ChangelogScanner(Semver old_version, Semver new_version)
    : old_(std::move(old_version)), new_(std::move(new_version)) {}

void ChangelogScanner::line(std::string_view text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // The exchange clears the flag on the first call whatever the text holds, so a mark on a later
  // line is left in place and keeps that line from being a heading.
  if (std::exchange(first_line_, false) && text.starts_with(kByteOrderMark)) {
    text.remove_prefix(kByteOrderMark.size());
  }
  auto heading = parse_release_heading(text);
  if (!heading) return;
  const auto to_old = compare_precedence(heading->version, old_);
  const auto to_new = compare_precedence(heading->version, new_);
  // The first heading of a version wins; changelogs list each release once.
  if (to_old == 0 && !summary_.old_date) summary_.old_date = heading->date;
  if (to_new == 0 && !summary_.new_date) summary_.new_date = heading->date;
  // This comes last because it moves the version out of the heading. From 1.0.0 to 1.2.0, headings
  // 1.2.0, 1.1.0 and 1.0.0 insert two: the old version itself is left out.
  if (to_old > 0 && to_new <= 0) in_range_.insert(std::move(heading->version));
}

ChangelogSummary ChangelogScanner::summary() const {
  ChangelogSummary result = summary_;
  // The range is empty also when the new version is the lower one, and that too counts as one
  // step.
  result.steps = std::max(1, static_cast<int>(in_range_.size()));
  return result;
}

ChangelogSummary summarize_changelog_text(std::string_view text, const Semver& old_version,
                                          const Semver& new_version) {
  ChangelogScanner scanner(old_version, new_version);
  std::string line;
  feed_lines(text, line, scanner);
  if (!line.empty()) scanner.line(line);
  return scanner.summary();
}

ChangelogSummary summarize_changelog(const std::filesystem::path& path, const Semver& old_version,
                                     const Semver& new_version) {
  ChangelogScanner scanner(old_version, new_version);
  // Without O_NONBLOCK, opening a FIFO would wait for a writer before fstat could reject it.
  const support::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  // Only a regular file ends: a device planted at the path could be read forever.
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return scanner.summary();
  }
  std::string line;
  char buffer[64 * 1024];
  for (std::size_t left = kMaxChangelogBytes; left > 0;) {
    // Asking for no more than is left keeps the subtraction below from wrapping.
    const ssize_t n = support::retry_on_eintr(
        [&] { return ::read(fd.get(), buffer, std::min(sizeof buffer, left)); });
    if (n <= 0) {
      if (!line.empty()) scanner.line(line);  // the last line of a file that ended
      break;
    }
    feed_lines(std::string_view(buffer, static_cast<std::size_t>(n)), line, scanner);
    left -= static_cast<std::size_t>(n);
  }
  return scanner.summary();
}

}  // namespace murl
