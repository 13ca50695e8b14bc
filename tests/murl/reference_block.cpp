// The canonical block reason for a one-step change from 1.10.9 to 1.10.10 with the fixture
// changelog: what the integration suite compares the live notice with. Run by hand to
// regenerate tests/fixtures/version_changelog_block_reference.txt (see doc/suite.md); it prints the
// block on standard error so that the runner's own lines stay out of the file.
#include "caserun/output.h"
#include "caserun/registry.h"
#include "murl/changelog.h"
#include "murl/notice.h"
#include "test_support/fixture_changelog.h"

namespace {

CASERUN_IGNORED_CASE("version_changelog::print_canonical_block_reason_for_reference") {
  const auto old_version = *murl::parse_semver("1.10.9");
  const auto new_version = *murl::parse_semver("1.10.10");
  caserun::err() << murl::render_notice(
      old_version, new_version,
      murl::summarize_changelog_text(test_support::kFixtureChangelog, old_version, new_version));
}

}  // namespace
