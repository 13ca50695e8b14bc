/*
 * Writes a constant changelog text into a plugin root, stopping the case if the write fails.
 */
#include "version_changelog/changelog_fixture.h"

#include "test_support/fixture_changelog.h"
#include "version_changelog/file_io.h"

namespace version_changelog {

void write_changelog(const std::filesystem::path& plugin_root) {
  write_file_or_stop(plugin_root / "CHANGELOG.md", test_support::kFixtureChangelog);
}

}  // namespace version_changelog
