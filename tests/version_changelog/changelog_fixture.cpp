#include "version_changelog/changelog_fixture.h"

#include <string_view>

#include "version_changelog/file_io.h"

namespace version_changelog {
namespace {

constexpr std::string_view kChangelogText =
    "# Changelog\n"
    "\n"
    "## [1.10.10] - 2026-05-16\n"
    "\n"
    "- Multi-step test entry for 1.10.10.\n"
    "\n"
    "## [1.10.9] - 2026-05-15\n"
    "\n"
    "- Entry for 1.10.9.\n"
    "\n"
    "## [1.10.8] - 2026-05-14\n"
    "\n"
    "- Entry for 1.10.8.\n"
    "\n"
    "## [1.10.7] - 2026-05-13\n"
    "\n"
    "- Entry for 1.10.7.\n"
    "\n"
    "## [1.10.6] - 2026-05-12\n"
    "\n"
    "- Entry for 1.10.6.\n"
    "\n"
    "## [1.10.5] - 2026-05-11\n"
    "\n"
    "- Entry for 1.10.5.\n";

}  // namespace

void write_changelog(const std::filesystem::path& plugin_root) {
  write_file_or_stop(plugin_root / "CHANGELOG.md", kChangelogText);
}

}  // namespace version_changelog
