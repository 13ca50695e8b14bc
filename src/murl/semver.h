// Semantic versions as defined by Semantic Versioning 2.0.0: MAJOR.MINOR.PATCH with optional
// pre-release ("-rc.1") and build metadata ("+build.5"), and their precedence.
#pragma once

#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murl {

// Numbers are kept as their digits: the standard sets no limit to their size.
struct Semver {
  std::string major = "0";
  std::string minor = "0";
  std::string patch = "0";
  std::vector<std::string> prerelease;  // dot-separated identifiers, empty for a release
  std::string text;                     // the version exactly as parsed, build metadata included
};

// The longest version murl takes, wherever it comes from: every file that records one (the
// sentinel, the delivery record) is read back with a size limit, which must hold it.
inline constexpr std::size_t kMaxVersionBytes = 256;

// The version, or none when `text` is not exactly one semantic version (no surrounding blanks,
// no "v" prefix, no leading zeros in numeric identifiers; numbers of any size) or is longer than
// kMaxVersionBytes.
std::optional<Semver> parse_semver(std::string_view text);

// Why parse_semver refuses `text`, in words that follow it: "is not a semantic version", or, for a
// semantic version longer than kMaxVersionBytes, that it is and how long it is beyond the limit.
std::string why_not_semver(std::string_view text);

// Precedence order: build metadata is ignored, a pre-release sorts before its release, and
// pre-release identifiers compare numerically or in ASCII order as the standard lays down.
std::strong_ordering compare_precedence(const Semver& left, const Semver& right);

}  // namespace murl
