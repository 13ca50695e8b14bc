/*
 * Parses up to three versions from the input, checks each one alone, then compares them in pairs
 * and triples. The comparison must be antisymmetric and transitive over the versions that parsed.
 * The first broken property leaves through require as an exception and ends the check of that
 * input.
 */
#include <compare>
#include <optional>
#include <string>
#include <vector>

#include "entries.h"
#include "murl/semver.h"
#include "split.h"

namespace murl_fuzz {
namespace {

// Comparing 0 with an ordering flips it: less becomes greater, greater becomes less, equal stays.
std::strong_ordering reversed(std::strong_ordering order) { return 0 <=> order; }

void check_one(const murl::Semver& version) {
  const auto again = murl::parse_semver(version.text);
  require(again.has_value(), "a parsed version's text does not parse again");
  require(again->major == version.major && again->minor == version.minor &&
              again->patch == version.patch && again->prerelease == version.prerelease,
          "a version's text parses to another version");
  require(murl::compare_precedence(version, version) == 0, "a version differs from itself");
  // Build metadata never takes part in precedence.
  const auto without_build = murl::parse_semver(version.text.substr(0, version.text.find('+')));
  // For 1.2.0+5 this compares 1.2.0 with the full version. Without a '+', find gives npos and
  // substr keeps the whole text.
  require(without_build && murl::compare_precedence(*without_build, version) == 0,
          "build metadata changes precedence");
}

}  // namespace

// Input: up to three versions, one per line; the ordering must be a total order on them.
void semver(std::string_view input) {
  std::vector<murl::Semver> versions;
  // A line that does not parse is dropped but still uses up one of the three turns.
  for (int i = 0; i < 3 && !input.empty(); ++i) {
    if (auto version = murl::parse_semver(take_line(input))) versions.push_back(*version);
  }
  for (const auto& version : versions) check_one(version);
  for (const auto& a : versions) {
    for (const auto& b : versions) {
      require(murl::compare_precedence(a, b) == reversed(murl::compare_precedence(b, a)),
              "precedence is not antisymmetric");
      for (const auto& c : versions) {
        if (murl::compare_precedence(a, b) <= 0 && murl::compare_precedence(b, c) <= 0) {
          require(murl::compare_precedence(a, c) <= 0, "precedence is not transitive");
        }
      }
    }
  }
}

}  // namespace murl_fuzz
