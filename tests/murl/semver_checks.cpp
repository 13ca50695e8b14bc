// Parsing and ordering of semantic versions: the sentinel, the override and the changelog all
// depend on them.
#include <string>
#include <string_view>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "murl/semver.h"

namespace {

using murl::compare_precedence;
using murl::parse_semver;

// A number may exceed 64 bits: 18446744073709551616 is one more than the largest unsigned 64-bit
// value and must still parse. A leading zero is allowed in build metadata ("001") and in a
// pre-release identifier that also holds a letter ("0a").
CASERUN_CASE("semver::accepts_the_full_grammar") {
  constexpr std::string_view kValid[] = {
      "0.0.0",
      "1.10.10",
      "1.2.3-rc.1",
      "1.2.3-0.3.7",
      "1.2.3-x.7.z.92",
      "1.2.3+20130313144700",
      "1.2.3-beta+exp.sha.5114f85",
      "1.0.0-alpha-a.b-c",
      "1.0.0-rc0",
      "1.0.0-0a.b0",
      "1.0.0+build.10a",
      "1.0.0+0a.00",
      "1.2.3+001",
      "18446744073709551615.0.0",
      "18446744073709551616.0.0",
      "1.2.99999999999999999999999999999999",
  };
  for (const auto text : kValid) {
    const auto version = parse_semver(text);
    CHECK_MSG(version.has_value(), "must parse: " + std::string(text));
    CHECK_EQ(version->text, std::string(text), "text kept as given");
  }
  // "1.0." takes 4 bytes, so this text is exactly kMaxVersionBytes long, the last length accepted.
  const std::string longest = "1.0." + std::string(murl::kMaxVersionBytes - 4, '7');
  CHECK_MSG(parse_semver(longest).has_value(), "the longest version must parse");
}

// The whole text has to be the version, so a space at either end, a final newline or a "v" in
// front is enough to refuse it. "1.2.3-01" fails because a purely numeric pre-release identifier
// may not start with a zero.
CASERUN_CASE("semver::rejects_what_is_not_one_version") {
  constexpr std::string_view kInvalid[] = {
      "",
      "1",
      "1.2",
      "1.2.3.4",
      "v1.2.3",
      " 1.2.3",
      "1.2.3 ",
      "01.2.3",
      "1.02.3",
      "1.2.03",
      "1.2.3-",
      "1.2.3-01",
      "1.2.3+",
      "1.2.3-a..b",
      "1.2.3+a..b",
      "1.2.3-a_b",
      "$(echo pwned)",
      "1.2.-3",
      "1.2.3\n",
      "not-a-version",
      "1.2.x",
  };
  for (const auto text : kInvalid) {
    CHECK_MSG(!parse_semver(text).has_value(), "must be refused: " + std::string(text));
  }
  const std::string too_long = "1.0." + std::string(murl::kMaxVersionBytes - 3, '7');
  CHECK_MSG(!parse_semver(too_long).has_value(), "a version one byte too long must be refused");
}

// Numeric parts compare as numbers, not as text: beta.2 is below beta.11, and 1.10.9 below
// 1.10.10. A numeric identifier ranks below one with letters (alpha.1, alpha.beta), and a
// pre-release below its release. The last rows keep this true past 64 bits, where 20 nines rank
// below a 1 with 20 zeros.
CASERUN_CASE("semver::orders_by_precedence") {
  // Each version ranks strictly below the next.
  constexpr std::string_view kAscending[] = {
      "1.0.0-alpha",
      "1.0.0-alpha.1",
      "1.0.0-alpha.beta",
      "1.0.0-beta",
      "1.0.0-beta.2",
      "1.0.0-beta.11",
      "1.0.0-rc.1",
      "1.0.0",
      "1.9.0",
      "1.10.0",
      "1.10.5",
      "1.10.9",
      "1.10.10",
      "2.0.0",
      "10.0.0",
      "18446744073709551615.0.0",
      "18446744073709551616.0.0",
      "18446744073709551616.0.1-rc.99999999999999999999",
      "18446744073709551616.0.1-rc.100000000000000000000",
      "18446744073709551616.0.1",
  };
  // Neighbours are compared in both directions, so a comparison that gave the same sign whatever
  // the order of its arguments would fail.
  for (std::size_t i = 0; i + 1 < std::size(kAscending); ++i) {
    const auto lower = *parse_semver(kAscending[i]);
    const auto higher = *parse_semver(kAscending[i + 1]);
    CHECK_MSG(compare_precedence(lower, higher) < 0,
              std::string(kAscending[i]) + " must rank below " + std::string(kAscending[i + 1]));
    CHECK_MSG(compare_precedence(higher, lower) > 0,
              std::string(kAscending[i + 1]) + " must rank above " + std::string(kAscending[i]));
  }
}

// A result of 0 means equal rank, not equal text: versions that differ in build metadata, or where
// just one has any, still compare as equal.
CASERUN_CASE("semver::ignores_build_metadata_in_precedence") {
  CHECK(compare_precedence(*parse_semver("1.10.10+a"), *parse_semver("1.10.10+b")) == 0);
  CHECK(compare_precedence(*parse_semver("1.10.10"), *parse_semver("1.10.10+b")) == 0);
}

}  // namespace
