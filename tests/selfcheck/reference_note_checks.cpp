// The note the suite writes when the notice differs from the reference text in the source tree,
// or when that text cannot be read: on standard error, and the case passes all the same.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "caserun/temp_dir.h"
#include "selfcheck/suite_run.h"

namespace {

constexpr std::string_view kRegenerate =
    ". Regenerate via `build/bin/murl_checks --exact "
    "version_changelog::print_canonical_block_reason_for_reference --include-ignored --nocapture "
    "2> tests/fixtures/version_changelog_block_reference.txt`.\n";

struct NoteRow {
  std::string_view fault;
  bool outside_source_tree;  // where tests/fixtures/... does not resolve
  std::string_view note;     // before kRegenerate; empty: no note at all
};

constexpr std::array kNoteRows = {
    NoteRow{"none", false, ""},
    NoteRow{"stderr_diagnostics", false, ""},
    // The envelope keeps every required text, so only the comparison with the reference sees it.
    NoteRow{"init_signoff_envelope", false,
            "NOTE: reference file at tests/fixtures/version_changelog_block_reference.txt differs "
            "from live output"},
    NoteRow{"none", true,
            "NOTE: reference file at tests/fixtures/version_changelog_block_reference.txt missing"},
};

CASERUN_CASE("faults::note::reference_differences_are_noted_and_pass") {
  constexpr std::array<std::string_view, 1> kCases = {"block_reason_matches_reference_invariants"};
  const caserun::TempDir elsewhere = caserun::require_ok(caserun::TempDir::create("elsewhere-"));
  for (const NoteRow& row : kNoteRows) {
    selfcheck::SuiteOptions options{.nocapture = true};
    if (row.outside_source_tree) options.working_directory = elsewhere.path();
    const selfcheck::SuiteRun run = selfcheck::run_suite(row.fault, kCases, options);
    const std::string what = std::string(row.fault) +
                             (row.outside_source_tree ? ", outside the source tree" : "") +
                             "\nthe suite's output:\n" + run.output;
    CHECK_EQ(run.exit_code, 0, "exit status of version_changelog with " + what);
    const std::string note =
        row.note.empty() ? "" : std::string(row.note) + std::string(kRegenerate);
    CHECK_EQ(run.errors, note, "standard error with " + what);
  }
}

}  // namespace
