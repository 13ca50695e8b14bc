/*
 * Reads semantic versions into strings and orders them by precedence. Parsing peels the text from
 * the right, first what follows a plus sign, then what follows a hyphen, and what is left must be
 * three dotted numbers. Numbers stay digit strings throughout, so their size cannot overflow an
 * integer. Comparison relies on the parser having refused leading zeros.
 */
#include "murl/semver.h"

#include <algorithm>

namespace murl {
namespace {

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_numeric(std::string_view identifier) {
  return !identifier.empty() && std::all_of(identifier.begin(), identifier.end(),
                                            [](char c) { return c >= '0' && c <= '9'; });
}

// A numeric identifier: "0", or digits without a leading zero.
bool has_leading_zero(std::string_view digits) { return digits.size() > 1 && digits[0] == '0'; }

std::optional<std::string> parse_number(std::string_view digits) {
  if (!is_numeric(digits) || has_leading_zero(digits)) return std::nullopt;
  return std::string(digits);
}

// Digits without leading zeros: the longer number is the larger.
std::strong_ordering compare_numbers(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return left.size() <=> right.size();
  // At equal length, byte order of digits is numeric order.
  return left.compare(right) <=> 0;
}

// Empty parts are kept, for the callers to refuse: "1..2" gives "1", "" and "2", and an empty text
// gives one empty part.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

// With `numeric_strict`, "01" is refused but "0a1" passes, since it is not all digits. Build
// metadata is checked without it, so "+001" is valid.
bool valid_identifiers(const std::vector<std::string_view>& identifiers, bool numeric_strict) {
  return std::all_of(identifiers.begin(), identifiers.end(), [&](std::string_view id) {
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) return false;
    return !(numeric_strict && is_numeric(id) && has_leading_zero(id));
  });
}

std::strong_ordering compare_identifier(std::string_view left, std::string_view right) {
  const bool left_numeric = is_numeric(left);
  const bool right_numeric = is_numeric(right);
  if (left_numeric != right_numeric) {
    // A numeric identifier ranks below one with letters or hyphens, so "99" comes before "a".
    return left_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return left_numeric ? compare_numbers(left, right) : left.compare(right) <=> 0;
}

// The version `text` is, whatever its length.
std::optional<Semver> parse_any_length(std::string_view text) {
  std::string_view rest = text;
  // Must come before the search for a hyphen, as build metadata may hold one: "1.0.0+a-b" has no
  // pre-release. A second plus is refused as no identifier character.
  const auto plus = rest.find('+');
  if (plus != std::string_view::npos) {
    if (!valid_identifiers(split_dots(rest.substr(plus + 1)), false)) return std::nullopt;
    rest = rest.substr(0, plus);
  }
  Semver version;
  // Only the first hyphen separates: "1.0.0-x-y" has the one identifier "x-y".
  const auto hyphen = rest.find('-');
  if (hyphen != std::string_view::npos) {
    const auto identifiers = split_dots(rest.substr(hyphen + 1));
    if (!valid_identifiers(identifiers, true)) return std::nullopt;
    version.prerelease.assign(identifiers.begin(), identifiers.end());
    rest = rest.substr(0, hyphen);
  }
  const auto core = split_dots(rest);
  if (core.size() != 3) return std::nullopt;
  auto major = parse_number(core[0]);
  auto minor = parse_number(core[1]);
  auto patch = parse_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = std::move(*major);
  version.minor = std::move(*minor);
  version.patch = std::move(*patch);
  // The whole input, the only place where build metadata is kept.
  version.text = std::string(text);
  return version;
}

}  // namespace

std::optional<Semver> parse_semver(std::string_view text) {
  if (text.size() > kMaxVersionBytes) return std::nullopt;
  return parse_any_length(text);
}

std::string why_not_semver(std::string_view text) {
  // Meant for text that parse_semver refused: a short text gets the general answer without being
  // parsed.
  if (text.size() > kMaxVersionBytes && parse_any_length(text)) {
    return "is a semantic version of " + std::to_string(text.size()) + " bytes, longer than the " +
           std::to_string(kMaxVersionBytes) + " murl takes";
  }
  return "is not a semantic version";
}

// Build metadata takes no part, so versions with different text can compare equal.
std::strong_ordering compare_precedence(const Semver& left, const Semver& right) {
  if (const auto c = compare_numbers(left.major, right.major); c != 0) return c;
  if (const auto c = compare_numbers(left.minor, right.minor); c != 0) return c;
  if (const auto c = compare_numbers(left.patch, right.patch); c != 0) return c;
  // A release outranks any of its pre-releases.
  if (left.prerelease.empty() != right.prerelease.empty()) {
    return left.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const auto common = std::min(left.prerelease.size(), right.prerelease.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const auto c = compare_identifier(left.prerelease[i], right.prerelease[i]); c != 0)
      return c;
  }
  // All shared identifiers are equal, so the longer list wins: "1.0.0-a" is below "1.0.0-a.1".
  return left.prerelease.size() <=> right.prerelease.size();
}

}  // namespace murl
