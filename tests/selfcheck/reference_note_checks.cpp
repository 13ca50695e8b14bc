// The note the suite writes when the notice differs from the reference text in the source tree,
// or when that text cannot be read: on standard error, and the case passes all the same.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "caserun/temp_dir.h"
#include "selfcheck/suite_run.h"
#include "support/whole_file.h"

namespace {

constexpr std::string_view kRegenerate =
    ". Regenerate via `build/bin/murl_checks --exact "
    "version_changelog::print_canonical_block_reason_for_reference --include-ignored --nocapture "
    "2> tests/fixtures/version_changelog_block_reference.txt`.\n";

// Where the suite runs, and so which reference text it finds.
enum class Where {
  source_tree,
  elsewhere,            // where tests/fixtures/... does not resolve
  oversized_reference,  // where it names a file of 64 MiB and a byte
};

struct NoteRow {
  std::string_view fault;
  Where where;
  std::string_view note;  // before kRegenerate; empty: no note at all
};

constexpr std::array kNoteRows = {
    NoteRow{"none", Where::source_tree, ""},
    NoteRow{"stderr_diagnostics", Where::source_tree, ""},
    // The envelope keeps every required text, so only the comparison with the reference sees it.
    NoteRow{"init_signoff_envelope", Where::source_tree,
            "NOTE: reference file at tests/fixtures/version_changelog_block_reference.txt differs "
            "from live output"},
    NoteRow{"none", Where::elsewhere,
            "NOTE: reference file at tests/fixtures/version_changelog_block_reference.txt missing"},
    // Past the most the suite reads of a file, it cannot be read: missing, too.
    NoteRow{"none", Where::oversized_reference,
            "NOTE: reference file at tests/fixtures/version_changelog_block_reference.txt missing"},
};

std::string_view shown(Where where) {
  switch (where) {
    case Where::source_tree:
      return "";
    case Where::elsewhere:
      return ", outside the source tree";
    case Where::oversized_reference:
      return ", with a reference of 64 MiB and a byte";
  }
  return "";
}

CASERUN_CASE("faults::note::reference_differences_are_noted_and_pass") {
  constexpr std::array<std::string_view, 1> kCases = {"block_reason_matches_reference_invariants"};
  const caserun::TempDir elsewhere = caserun::require_ok(caserun::TempDir::create("elsewhere-"));
  const caserun::TempDir oversized = caserun::require_ok(caserun::TempDir::create("oversized-"));
  const std::filesystem::path fixtures = oversized.path() / "tests" / "fixtures";
  std::filesystem::create_directories(fixtures);
  caserun::require_ok(
      support::write_file(fixtures / "version_changelog_block_reference.txt", "reference"));
  std::filesystem::resize_file(fixtures / "version_changelog_block_reference.txt",
                               (std::uintmax_t{64} << 20) + 1);
  for (const NoteRow& row : kNoteRows) {
    selfcheck::SuiteOptions options{.nocapture = true};
    if (row.where == Where::elsewhere) options.working_directory = elsewhere.path();
    if (row.where == Where::oversized_reference) options.working_directory = oversized.path();
    const selfcheck::SuiteRun run = selfcheck::run_suite(row.fault, kCases, options);
    const std::string what = std::string(row.fault) + std::string(shown(row.where)) +
                             "\nthe suite's output:\n" + run.output;
    CHECK_EQ(run.exit_code, 0, "exit status of version_changelog with " + what);
    const std::string note =
        row.note.empty() ? "" : std::string(row.note) + std::string(kRegenerate);
    CHECK_EQ(run.errors, note, "standard error with " + what);
  }
}

}  // namespace
