// Idle-hook runs whose version change must land as a notice in the perch's own spool, with
// standard output left empty and the sentinel rewritten to the new version.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "caserun/check.h"
#include "caserun/output.h"
#include "support/result.h"
#include "support/whole_file.h"
#include "version_changelog/case_frame.h"
#include "version_changelog/cases.h"
#include "version_changelog/fixtures.h"
#include "version_changelog/invocation.h"
#include "version_changelog/spool.h"
#include "version_changelog/text.h"

namespace version_changelog {
namespace {

constexpr std::string_view kNoticeTag = "<qob-version-changelog>";

// The notice of a one-step change (1.10.9 -> 1.10.10): its tag, versions and step count.
constexpr std::array<std::string_view, 4> kOneStepElements = {
    kNoticeTag, "<old>1.10.9</old>", "<new>1.10.10</new>", "<step_count>1</step_count>"};

// What the notice of a one-step change (1.10.9 -> 1.10.10) must hold, in checking order.
constexpr std::array<std::string_view, 10> kRequiredReasonSubstrings = {
    "<qob-version-changelog>",
    "</qob-version-changelog>",
    "<old>1.10.9</old>",
    "<new>1.10.10</new>",
    "<step_count>1</step_count>",
    "<changelog_path>$CLAUDE_PLUGIN_ROOT/CHANGELOG.md</changelog_path>",
    R"("Yes, full changelog")",
    R"("Yes, highlights only")",
    R"("Skip")",
    "read $CLAUDE_PLUGIN_ROOT/CHANGELOG.md",
};

// The template's placeholders: any left in the notice went unfilled.
constexpr std::array<std::string_view, 5> kUnsubstitutedPlaceholders = {
    "{old}", "{new}", "{step_count}", "{old_date}", "{new_date}",
};

// Relative: resolved against the working directory, which CTest sets to the source tree.
constexpr std::string_view kBlockReferencePath =
    "tests/fixtures/version_changelog_block_reference.txt";
constexpr std::string_view kRegenerateCommand =
    "build/bin/murl_checks --exact "
    "version_changelog::print_canonical_block_reason_for_reference --include-ignored "
    "--nocapture 2> tests/fixtures/version_changelog_block_reference.txt";

// The envelope an init sign-off event opens with; the notice must not be one.
constexpr std::string_view kInitSignoffMarker = R"(<event type="init_signoff")";

constexpr std::string_view kLiveId = "test-live";

// How the reference stands against the body: none when it matches; it differs, or it is missing,
// which a file that cannot be read as text for any reason counts as, one larger than the suite
// reads of a file included.
std::optional<std::string> reference_mismatch(std::string_view body) {
  const WholeFile reference = read_whole_file(kBlockReferencePath);
  if (!reference.bytes || !is_valid_utf8(*reference.bytes)) return "missing";
  if (trim_white_space(*reference.bytes) == trim_white_space(body)) return std::nullopt;
  return "differs from live output";
}

// A reference that is missing or different only earns a note: the notice's
// invariants, not its exact wording, decide the case.
void note_reference_difference(std::string_view body) {
  const std::optional<std::string> mismatch = reference_mismatch(body);
  if (!mismatch) return;
  caserun::err() << "NOTE: reference file at " << kBlockReferencePath << " " << *mismatch
                 << ". Regenerate via `" << kRegenerateCommand << "`.\n";
}

}  // namespace

void single_step_mismatch_emits_block() {
  const CaseFrame frame(kCurrentVersion);
  const std::filesystem::path& home = frame.sandbox();
  lay_out_perch_and_sentinel(home, kPerchId, kPreviousVersion);

  const process::RunOutput output = run_idle_hook(home, kSessionPayload);

  CHECK_MSG(output.status.success(), "exit non-zero: " + process::debug_form(output.status));
  const std::string out_text = shown_stdout(output);
  CHECK_MSG(stdout_is_blank(output),
            "Stop hook must produce no stdout (transport changed to spool, hotfix-260517-6om); "
            "got: " +
                out_text);
  const std::string body = caserun::require_some(latest_version_change_body(home, kPerchId),
                                                 "version-change message must be in spool");
  for (const std::string_view needle : kOneStepElements) {
    CHECK_MSG(body.contains(needle), "got: " + body);
  }
  const std::string sentinel =
      caserun::require_some(read_sentinel(home), "sentinel must still exist");
  CHECK_MSG(sentinel.contains(kCurrentVersion),
            "sentinel must be rewritten to NEW version; got: " + sentinel);
}

void multi_step_mismatch_emits_block_with_step_count() {
  const CaseFrame frame(kCurrentVersion);
  const std::filesystem::path& home = frame.sandbox();
  lay_out_perch_and_sentinel(home, kPerchId, "1.10.5");

  const process::RunOutput output = run_idle_hook(home, kSessionPayload);

  CHECK_MSG(output.status.success(), "exit non-zero: " + process::debug_form(output.status));
  const std::string out_text = shown_stdout(output);
  CHECK_MSG(stdout_is_blank(output),
            "Stop hook must produce no stdout (hotfix-260517-6om); got: " + out_text);
  const std::string body = caserun::require_some(latest_version_change_body(home, kPerchId),
                                                 "version-change message must be in spool");
  CHECK_MSG(body.contains("<step_count>5</step_count>"), "expected step_count=5; got: " + body);
}

void stop_hook_produces_no_stdout_on_mismatch() {
  const CaseFrame frame(kCurrentVersion);
  const std::filesystem::path& home = frame.sandbox();
  lay_out_perch_and_sentinel(home, kPerchId, kPreviousVersion);

  const process::RunOutput output = run_idle_hook(home, kSessionPayload);

  CHECK(output.status.success());
  const std::string out_text = shown_stdout(output);
  CHECK_MSG(stdout_is_blank(output),
            "Stop hook must produce empty stdout on mismatch (hotfix-260517-6om transport); got: " +
                out_text);
  const std::string sentinel = caserun::require_some(read_sentinel(home));
  CHECK(sentinel.contains("1.10.10"));
}

void murl_message_lands_on_self_perch_spool() {
  const CaseFrame frame(kCurrentVersion);
  const std::filesystem::path& home = frame.sandbox();
  lay_out_perch_and_sentinel(home, kPerchId, kPreviousVersion);

  const process::RunOutput output = run_idle_hook(home, kSessionPayload);

  CHECK(output.status.success());
  // A spool that is not there at all is a transport fault, not a missing message.
  const std::filesystem::path spool = spool_path(home, kPerchId);
  CHECK_MSG(has_metadata(spool), "spool DB must exist at " + decode_utf8_lossy(spool.native()) +
                                     " (transport regression — hotfix-260517-6om)");
  const std::string body = caserun::require_some(latest_version_change_body(home, kPerchId),
                                                 "version-change message must be in spool");
  // Where the notice lands and its shape are judged here, not its step count.
  for (const std::string_view needle : std::span(kOneStepElements).first(3)) {
    CHECK_MSG(body.contains(needle), "got: " + body);
  }
  CHECK_MSG(!ascii_lowercase(body).contains(kInitSignoffMarker),
            "version-change body must not match INIT_SIGNOFF envelope shape: " + body);
}

void block_reason_matches_reference_invariants() {
  const CaseFrame frame(kCurrentVersion);
  const std::filesystem::path& home = frame.sandbox();
  constexpr std::string_view kReferencePerchId = "reference-perch";
  lay_out_perch_and_sentinel(home, kReferencePerchId, kPreviousVersion);

  const process::RunOutput output = run_idle_hook(home, kSessionPayload);

  CHECK_MSG(output.status.success(), "murl exited non-zero: " + process::debug_form(output.status) +
                                         " stderr=" + shown_stderr(output));
  const std::string out_text = shown_stdout(output);
  CHECK_MSG(stdout_is_blank(output),
            "Stop hook must produce no stdout (hotfix-260517-6om); got: " + out_text);
  const std::string body = caserun::require_some(
      latest_version_change_body(home, kReferencePerchId), "version-change body must be in spool");
  for (const std::string_view needle : kRequiredReasonSubstrings) {
    CHECK_MSG(body.contains(needle), "reason missing required substring: " +
                                         caserun::debug_form(needle) + "\nfull reason:\n" + body);
  }
  for (const std::string_view placeholder : kUnsubstitutedPlaceholders) {
    CHECK_MSG(!body.contains(placeholder),
              "reason contains unsubstituted placeholder " + caserun::debug_form(placeholder) +
                  " — text template regression\nfull reason:\n" + body);
  }
  note_reference_difference(body);
}

void echo_commune_does_not_spawn_when_version_block_fires() {
  const CaseFrame frame(kCurrentVersion);
  const std::filesystem::path& home = frame.sandbox();
  make_live_and_psyche_perches(home, kLiveId);
  write_changelog(home);
  write_sentinel(home, kPreviousVersion);

  const process::RunOutput output = run_idle_hook(home, kLiveSessionPayload);

  CHECK_MSG(output.status.success(), "exit non-zero: " + process::debug_form(output.status));
  const std::string out_text = shown_stdout(output);
  CHECK_MSG(stdout_is_blank(output),
            "Stop hook must produce no stdout (hotfix-260517-6om); got: " + out_text);
  const std::string body = caserun::require_some(
      latest_version_change_body(home, kLiveId),
      "expected version-change message in spool (mismatch present + perch resolved + sentinel "
      "mismatched)");
  CHECK_MSG(body.contains(kNoticeTag), "got: " + body);
  // The psyche perch is where a spawned echo commune would leave its marker first.
  const std::filesystem::path psyche_marker = home / "murlery" / psyche_id(kLiveId) / ".more-done";
  CHECK_MSG(!has_metadata(psyche_marker),
            ".more-done was created at " + decode_utf8_lossy(psyche_marker.native()) +
                " — version-block emission should have early-returned BEFORE "
                "spawn_echo_commune_if_live (REVIEW-FIX #2 broken)");
  for (const std::filesystem::path& perch : perch_directories(home)) {
    const std::filesystem::path marker = perch / ".more-done";
    CHECK_MSG(!has_metadata(marker), ".more-done found at " + decode_utf8_lossy(marker.native()) +
                                         " — early-return on Emitted is broken");
  }
  const std::string sentinel = caserun::require_some(read_sentinel(home), "sentinel must exist");
  CHECK_MSG(sentinel.contains(kCurrentVersion),
            "sentinel must be rewritten to NEW version on the mismatch path; got: " + sentinel);
}

}  // namespace version_changelog
