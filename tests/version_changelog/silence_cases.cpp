// Idle-hook runs that must announce nothing: a matching version, a guard that stops the tool
// before the version check, and a first install (missing or unusable sentinel).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "caserun/check.h"
#include "version_changelog/case_frame.h"
#include "version_changelog/cases.h"
#include "version_changelog/fixtures.h"
#include "version_changelog/invocation.h"
#include "version_changelog/spool.h"
#include "version_changelog/text.h"

namespace version_changelog {
namespace {

// A guard keeps a real version change (1.10.9 -> 1.10.10, perch present) from being announced.
struct GuardedRun {
  // Sent to the hook unchanged; it may itself carry the guard, as kStopHookActivePayload does.
  std::string_view payload;
  // Whether the child gets MURL_ECHO_COMMUNE=1, the guard that comes from the environment and not
  // from the payload.
  bool echo_commune;
  // A prefix, ending in "got: ", to which the tool's output is appended. The two messages after it
  // are used as they stand.
  std::string_view stdout_message;
  std::string_view spool_message;
  std::string_view sentinel_message;
};

void check_guarded_run(const GuardedRun& run) {
  // Declared first and so destroyed last: `home` comes from the frame and is read until the final
  // check.
  const CaseFrame frame(kCurrentVersion);
  const std::filesystem::path& home = frame.sandbox();
  lay_out_perch_and_sentinel(home, kPerchId, kPreviousVersion);
  // Read back from disk, so that the later comparison is between two stored texts. A sentinel that
  // cannot be read stops the case before the tool is run.
  const std::string before = caserun::require_some(read_sentinel(home));

  process::Command command = hook_idle_command(home, kCurrentVersion);
  // This has to follow hook_idle_command, which removes the variable from the child's environment;
  // set earlier, it would be lost.
  if (run.echo_commune) command.env("MURL_ECHO_COMMUNE", "1");
  const process::RunOutput output = run_idle_hook(std::move(command), run.payload);

  CHECK(output.status.success());
  // Only the message uses this text. The verdict comes from stdout_is_blank, because the shown
  // text can contain a note about bytes left out, which would never count as blank.
  const std::string out_text = shown_stdout(output);
  CHECK_MSG(stdout_is_blank(output), std::string(run.stdout_message) + out_text);
  CHECK_EQ(version_change_count(home, kPerchId), std::int64_t{0}, run.spool_message);
  const std::string after = caserun::require_some(read_sentinel(home));
  CHECK_EQ(before, after, run.sentinel_message);
}

// An unusable sentinel must be replaced, silently, by one for the current version.
struct MalformedRun {
  // Written byte for byte, so it need not be JSON.
  std::string_view sentinel;
  std::string_view stdout_message;
  std::string_view spool_message;
  // Text the rewritten sentinel must no longer hold, where the run demands that.
  std::optional<std::string_view> garbage;
};

// The two runs are unusable in different ways: the first is well-formed JSON whose version string
// is no version number, the second is not JSON at all.
constexpr std::array kMalformedRuns = {
    MalformedRun{
        .sentinel = "{\"version\":\"$(echo pwned)\"}",
        .stdout_message = "malformed sentinel must NOT trigger stdout (hotfix-260517-6om); got: ",
        .spool_message = "malformed sentinel must not enqueue a version-change row",
        .garbage = "$(echo pwned)",
    },
    MalformedRun{
        .sentinel = "not-json-at-all-just-garbage",
        .stdout_message =
            "malformed JSON sentinel must NOT trigger stdout (hotfix-260517-6om); got: ",
        .spool_message = "malformed JSON sentinel must not enqueue a version-change row",
        .garbage = std::nullopt,
    },
};

// A frame of its own per run: another case may take the lock between two runs.
void check_malformed_run(const MalformedRun& run) {
  // The frame ends with this function, so each run gets a fresh one and the second does not see
  // the sentinel that the first had rewritten.
  const CaseFrame frame(kCurrentVersion);
  const std::filesystem::path& home = frame.sandbox();
  make_perch(home, kPerchId);
  write_changelog(home);
  // The raw writer is needed here, since write_sentinel would wrap the text in a version object of
  // its own.
  write_raw_sentinel(home, run.sentinel);

  const process::RunOutput output = run_idle_hook(home, kSessionPayload);

  CHECK(output.status.success());
  const std::string out_text = shown_stdout(output);
  CHECK_MSG(stdout_is_blank(output), std::string(run.stdout_message) + out_text);
  CHECK_EQ(version_change_count(home, kPerchId), std::int64_t{0}, run.spool_message);
  const std::string sentinel =
      caserun::require_some(read_sentinel(home), "sentinel must be rewritten");
  // Neither malformed text contains 1.10.10, so finding it shows that the tool wrote the file.
  // Testing for containment leaves the layout of the JSON to the tool.
  CHECK_MSG(sentinel.contains(kCurrentVersion),
            "sentinel must be silently rewritten to current version; got: " + sentinel);
  // The check above would also pass if the version had merely been added to the old text; this one
  // rules that out for the run that names its garbage.
  if (run.garbage) {
    CHECK_MSG(!sentinel.contains(*run.garbage),
              "rewritten sentinel must not retain garbage; got: " + sentinel);
  }
}

}  // namespace

// The perch, changelog and session are those of a run that could announce a change. Only the
// sentinel differs: it already holds 1.10.10, the version the tool is told it runs as.
void sentinel_equal_no_emit() {
  const CaseFrame frame(kCurrentVersion);
  const std::filesystem::path& home = frame.sandbox();
  lay_out_perch_and_sentinel(home, kPerchId, kCurrentVersion);
  const std::string before = caserun::require_some(read_sentinel(home));

  const process::RunOutput output = run_idle_hook(home, kSessionPayload);

  CHECK(output.status.success());
  const std::string out_text = shown_stdout(output);
  CHECK_MSG(stdout_is_blank(output),
            "match must produce no stdout (hotfix-260517-6om); got: " + out_text);
  CHECK_EQ(version_change_count(home, kPerchId), std::int64_t{0},
           "match must not enqueue a version-change row");
  const std::string after = caserun::require_some(read_sentinel(home));
  // The texts are compared, not the versions in them, so rewriting the same version in another
  // layout fails the case.
  CHECK_EQ(before, after, "sentinel must be unchanged");
}

// The perch is the one thing left out: the sentinel is still a step behind, at 1.10.9, so a
// version change is there to be announced. lay_out_perch_and_sentinel cannot be used, as it would
// make a perch.
void no_perch_skips_emission() {
  const CaseFrame frame(kCurrentVersion);
  const std::filesystem::path& home = frame.sandbox();
  write_changelog(home);
  write_sentinel(home, kPreviousVersion);
  const std::string before = caserun::require_some(read_sentinel(home));

  // The payload names no session, in keeping with a home where no perch records one.
  const process::RunOutput output = run_idle_hook(home, kEmptyPayload);

  CHECK(output.status.success());
  const std::string out_text = shown_stdout(output);
  CHECK_MSG(stdout_is_blank(output), "no-perch must produce no stdout; got: " + out_text);
  // Whatever perch the tool may have made itself must hold no notice either.
  for (const std::filesystem::path& perch : perch_directories(home)) {
    // When murlery is missing or empty the loop has no turns and this check asks nothing; the case
    // then rests on the blank output and the unchanged sentinel.
    CHECK_EQ(version_change_count(home, decode_utf8_lossy(perch.filename().native())),
             std::int64_t{0},
             "no-perch case must not create any version-change spool row (found one at " +
                 decode_utf8_lossy(perch.native()) + ")");
  }
  const std::string after = caserun::require_some(read_sentinel(home));
  CHECK_EQ(before, after, "sentinel must be unchanged when perch absent");
}

// The payload names the same session as kSessionPayload and adds the flag. With the environment
// guard off, the flag is the only thing that can hold the announcement back.
void stop_hook_active_skips_emission() {
  check_guarded_run({
      .payload = kStopHookActivePayload,
      .echo_commune = false,
      .stdout_message = "stop_hook_active must produce no stdout; got: ",
      .spool_message = "stop_hook_active must short-circuit before spool enqueue (Pitfall 4)",
      .sentinel_message = "sentinel must be unchanged",
  });
}

// The counterpart of the case above: an ordinary payload, with the guard in the environment alone.
void murl_echo_commune_guard_skips_emission() {
  check_guarded_run({
      .payload = kSessionPayload,
      .echo_commune = true,
      .stdout_message = "guard must produce no stdout; got: ",
      .spool_message = "guard must skip spool enqueue",
      .sentinel_message =
          "guard runs BEFORE mismatch check + sentinel write — sentinel must be unchanged",
  });
}

// No sentinel is written beforehand, so there is no earlier text to compare with, and the case
// checks that one appears with the current version in it.
void first_install_silent_writes_sentinel() {
  const CaseFrame frame(kCurrentVersion);
  const std::filesystem::path& home = frame.sandbox();
  make_perch(home, kPerchId);
  write_changelog(home);

  const process::RunOutput output = run_idle_hook(home, kSessionPayload);

  // Both streams are put into text before the first check, because the messages below show them
  // together.
  const std::string out_text = shown_stdout(output);
  const std::string err_text = shown_stderr(output);
  CHECK_MSG(output.status.success(), "exit non-zero: " + process::debug_form(output.status) +
                                         " stderr=" + err_text + " stdout=" + out_text);
  CHECK_MSG(stdout_is_blank(output),
            "first-install must produce empty stdout (hotfix-260517-6om); got stdout: " + out_text +
                " stderr: " + err_text);
  CHECK_EQ(version_change_count(home, kPerchId), std::int64_t{0},
           "first-install must not enqueue version-change rows");
  // A file that is missing and one that is not valid UTF-8 both stop the case here.
  const std::string sentinel = caserun::require_some(
      read_sentinel(home),
      "sentinel must be created; perch dir exists? stderr=" + err_text + " stdout=" + out_text);
  CHECK_MSG(sentinel.contains(kCurrentVersion),
            "sentinel must contain current version; got: " + sentinel);
}

void malformed_sentinel_treated_as_first_install() {
  for (const MalformedRun& run : kMalformedRuns) check_malformed_run(run);
}

}  // namespace version_changelog
