// The table of fault rows: which verdict the suite version_changelog must give on one of its
// cases when murl_faulty runs with one fault, and the whole report it must print for a failure.
//
// In a report, {home} stands for the sandbox the (last) run of murl_faulty was given, {body} for
// the newest version-change notice it left in a spool and {stderr} for what it wrote to standard
// error: the checks fill them in from what the stand-in recorded; {tool} stands for the path of
// murl_faulty, and {left} for the processes it recorded leaving running, as the suite names those
// it killed ("process 12 (murl_faulty), process 13 (murl_faulty)"). Everything else is literal.
#pragma once

#include <array>
#include <string_view>

namespace selfcheck {

struct FaultRow {
  std::string_view fault;  // "none": MURL_FAULT unset, murl_faulty behaves as murl
  std::string_view case_name;
  std::string_view report;       // empty: the case must pass
  int tool_timeout_seconds = 0;  // VERSION_CHANGELOG_TOOL_TIMEOUT for the suite; 0: unset
  // A line the case's output must hold (a passed case's shown with --show-output); empty: any.
  std::string_view output = {};
};

// The deadline given to the rows of faults that leave processes going or could hold the suite up:
// short, so that the suite run ending near it shows that it ended the run, far above a run of
// murl.
inline constexpr int kShortToolTimeout = 2;

constexpr FaultRow bounded(FaultRow row) {
  row.tool_timeout_seconds = kShortToolTimeout;
  return row;
}

constexpr FaultRow passes(std::string_view fault, std::string_view case_name) {
  return {fault, case_name, {}};
}

constexpr FaultRow fails(std::string_view fault, std::string_view case_name,
                         std::string_view report) {
  return {fault, case_name, report};
}

constexpr FaultRow passes_saying(std::string_view fault, std::string_view case_name,
                                 std::string_view output) {
  return {fault, case_name, {}, 0, output};
}

constexpr FaultRow fails_saying(std::string_view fault, std::string_view case_name,
                                std::string_view report, std::string_view output) {
  return {fault, case_name, report, 0, output};
}

// How the suite shows "bad \xE2\x82 and \xFF\n" decoded: one U+FFFD per invalid sequence.
#define SELFCHECK_DECODED_INVALID_UTF8 "bad \xEF\xBF\xBD and \xEF\xBF\xBD\n"

// The report of a run cut short by the deadline (kShortToolTimeout): what the deadline found, and
// the command line and what had been read.
#define SELFCHECK_NOT_EXITED(label)                                                            \
  label                                                                                        \
      ": tool has not exited within the deadline of 2 s (VERSION_CHANGELOG_TOOL_TIMEOUT); it " \
      "has been killed; it left nothing running\ncommand line: "
#define SELFCHECK_HELD_OPEN(label)                                                           \
  label                                                                                      \
      ": tool exited (exit status: 0) but its standard output and standard error are still " \
      "held open by a process it left behind, at the deadline of 2 s "                       \
      "(VERSION_CHANGELOG_TOOL_TIMEOUT); killed what it left running: {left}\n"              \
      "command line: "

inline constexpr std::array kFaultRows = {
    // Without a fault the stand-in is murl: every case passes.
    passes("none", "block_reason_matches_reference_invariants"),
    passes("none", "echo_commune_does_not_spawn_when_version_block_fires"),
    passes("none", "first_install_silent_writes_sentinel"),
    passes("none", "malformed_sentinel_treated_as_first_install"),
    passes("none", "multi_step_mismatch_emits_block_with_step_count"),
    passes("none", "murl_echo_commune_guard_skips_emission"),
    passes("none", "murl_message_lands_on_self_perch_spool"),
    passes("none", "no_perch_skips_emission"),
    passes("none", "sentinel_equal_no_emit"),
    passes("none", "single_step_mismatch_emits_block"),
    passes("none", "stop_hook_active_skips_emission"),
    passes("none", "stop_hook_produces_no_stdout_on_mismatch"),
    passes("none", "version_remind_missing_arg_exits_nonzero"),
    passes("none", "version_remind_non_semver_exits_1"),
    passes("none", "version_remind_rollback_round_trip"),

    // Standard output: the notice printed as well as spooled.
    fails("notice_on_stdout", "single_step_mismatch_emits_block",
          "Stop hook must produce no stdout (transport changed to spool, hotfix-260517-6om); got: "
          "{body}"),
    fails("notice_on_stdout", "multi_step_mismatch_emits_block_with_step_count",
          "Stop hook must produce no stdout (hotfix-260517-6om); got: {body}"),
    fails("notice_on_stdout", "stop_hook_produces_no_stdout_on_mismatch",
          "Stop hook must produce empty stdout on mismatch (hotfix-260517-6om transport); got: "
          "{body}"),
    fails("notice_on_stdout", "block_reason_matches_reference_invariants",
          "Stop hook must produce no stdout (hotfix-260517-6om); got: {body}"),
    fails("notice_on_stdout", "echo_commune_does_not_spawn_when_version_block_fires",
          "Stop hook must produce no stdout (hotfix-260517-6om); got: {body}"),
    passes("notice_on_stdout", "murl_message_lands_on_self_perch_spool"),

    // Standard output with white space only, Unicode white space included, counts as empty.
    passes("blank_stdout", "block_reason_matches_reference_invariants"),
    passes("blank_stdout", "echo_commune_does_not_spawn_when_version_block_fires"),
    passes("blank_stdout", "first_install_silent_writes_sentinel"),
    passes("blank_stdout", "malformed_sentinel_treated_as_first_install"),
    passes("blank_stdout", "multi_step_mismatch_emits_block_with_step_count"),
    passes("blank_stdout", "murl_echo_commune_guard_skips_emission"),
    passes("blank_stdout", "no_perch_skips_emission"),
    passes("blank_stdout", "sentinel_equal_no_emit"),
    passes("blank_stdout", "single_step_mismatch_emits_block"),
    passes("blank_stdout", "stop_hook_active_skips_emission"),
    passes("blank_stdout", "stop_hook_produces_no_stdout_on_mismatch"),

    // Standard output that is not UTF-8 is judged and shown decoded.
    fails("invalid_utf8_stdout", "sentinel_equal_no_emit",
          "match must produce no stdout (hotfix-260517-6om); got: " SELFCHECK_DECODED_INVALID_UTF8),
    fails("invalid_utf8_stdout", "no_perch_skips_emission",
          "no-perch must produce no stdout; got: " SELFCHECK_DECODED_INVALID_UTF8),
    fails("invalid_utf8_stdout", "stop_hook_active_skips_emission",
          "stop_hook_active must produce no stdout; got: " SELFCHECK_DECODED_INVALID_UTF8),
    fails("invalid_utf8_stdout", "murl_echo_commune_guard_skips_emission",
          "guard must produce no stdout; got: " SELFCHECK_DECODED_INVALID_UTF8),
    fails("invalid_utf8_stdout", "first_install_silent_writes_sentinel",
          "first-install must produce empty stdout (hotfix-260517-6om); got "
          "stdout: " SELFCHECK_DECODED_INVALID_UTF8 " stderr: {stderr}"),
    fails("invalid_utf8_stdout", "malformed_sentinel_treated_as_first_install",
          "malformed sentinel must NOT trigger stdout (hotfix-260517-6om); "
          "got: " SELFCHECK_DECODED_INVALID_UTF8),
    passes("invalid_utf8_stdout", "murl_message_lands_on_self_perch_spool"),
    passes("invalid_utf8_stdout", "version_remind_rollback_round_trip"),

    // Exit status 3, with a line on standard error, which the output shows before the report.
    fails_saying("exit_nonzero", "sentinel_equal_no_emit",
                 "assertion failed: output.status.success()",
                 "murl hook-idle subprocess ended with exit status: 3; its standard error:\n"
                 "murl: injected failure\n"),
    fails("exit_nonzero", "no_perch_skips_emission", "assertion failed: output.status.success()"),
    fails("exit_nonzero", "stop_hook_active_skips_emission",
          "assertion failed: output.status.success()"),
    fails("exit_nonzero", "malformed_sentinel_treated_as_first_install",
          "assertion failed: output.status.success()"),
    fails("exit_nonzero", "stop_hook_produces_no_stdout_on_mismatch",
          "assertion failed: output.status.success()"),
    fails("exit_nonzero", "murl_message_lands_on_self_perch_spool",
          "assertion failed: output.status.success()"),
    fails("exit_nonzero", "first_install_silent_writes_sentinel",
          "exit non-zero: exit status: 3 stderr={stderr} stdout="),
    fails("exit_nonzero", "single_step_mismatch_emits_block", "exit non-zero: exit status: 3"),
    fails("exit_nonzero", "multi_step_mismatch_emits_block_with_step_count",
          "exit non-zero: exit status: 3"),
    fails("exit_nonzero", "echo_commune_does_not_spawn_when_version_block_fires",
          "exit non-zero: exit status: 3"),
    fails("exit_nonzero", "block_reason_matches_reference_invariants",
          "murl exited non-zero: exit status: 3 stderr={stderr}"),
    fails_saying("exit_nonzero", "version_remind_rollback_round_trip",
                 "exit non-zero: exit status: 3",
                 "murl version-remind subprocess ended with exit status: 3; its standard error:\n"
                 "murl: injected failure\n"),

    // The deadline the suite was given reaches the tool, as every variable does that neither
    // invocation changes.
    bounded(passes("needs_tool_timeout", "sentinel_equal_no_emit")),
    bounded(passes("needs_tool_timeout", "version_remind_rollback_round_trip")),

    // Diagnostics on standard error alone are nobody's business.
    passes("stderr_diagnostics", "block_reason_matches_reference_invariants"),
    passes("stderr_diagnostics", "first_install_silent_writes_sentinel"),
    passes("stderr_diagnostics", "no_perch_skips_emission"),
    passes("stderr_diagnostics", "sentinel_equal_no_emit"),
    passes("stderr_diagnostics", "single_step_mismatch_emits_block"),
    passes("stderr_diagnostics", "version_remind_rollback_round_trip"),

    // The spool: no notice, a wrong one, or one in the wrong place.
    fails("no_spool_row", "single_step_mismatch_emits_block",
          "version-change message must be in spool"),
    fails("no_spool_row", "multi_step_mismatch_emits_block_with_step_count",
          "version-change message must be in spool"),
    fails("no_spool_row", "murl_message_lands_on_self_perch_spool",
          "version-change message must be in spool"),
    fails("no_spool_row", "block_reason_matches_reference_invariants",
          "version-change body must be in spool"),
    fails("no_spool_row", "echo_commune_does_not_spawn_when_version_block_fires",
          "expected version-change message in spool (mismatch present + perch resolved + sentinel "
          "mismatched)"),
    passes("no_spool_row", "stop_hook_produces_no_stdout_on_mismatch"),
    // A FIFO for the spool holds no notice and is not waited on.
    bounded(passes("spool_is_fifo", "sentinel_equal_no_emit")),
    bounded(fails("spool_is_fifo", "single_step_mismatch_emits_block",
                  "version-change message must be in spool")),

    fails("wrong_step_count", "single_step_mismatch_emits_block", "got: {body}"),
    fails("wrong_step_count", "multi_step_mismatch_emits_block_with_step_count",
          "expected step_count=5; got: {body}"),
    fails("wrong_step_count", "block_reason_matches_reference_invariants",
          R"(reason missing required substring: "<step_count>1</step_count>")"
          "\nfull reason:\n{body}"),
    passes("wrong_step_count", "murl_message_lands_on_self_perch_spool"),

    fails("notice_in_psyche_spool", "murl_message_lands_on_self_perch_spool",
          "spool DB must exist at {home}/murlery/test-murl/spool.db (transport regression — "
          "hotfix-260517-6om)"),
    fails("notice_in_psyche_spool", "echo_commune_does_not_spawn_when_version_block_fires",
          "expected version-change message in spool (mismatch present + perch resolved + sentinel "
          "mismatched)"),

    fails("upper_case_tag", "single_step_mismatch_emits_block", "got: {body}"),
    fails("upper_case_tag", "murl_message_lands_on_self_perch_spool", "got: {body}"),
    fails("upper_case_tag", "echo_commune_does_not_spawn_when_version_block_fires", "got: {body}"),
    fails("upper_case_tag", "block_reason_matches_reference_invariants",
          R"(reason missing required substring: "<qob-version-changelog>")"
          "\nfull reason:\n{body}"),
    passes("upper_case_tag", "multi_step_mismatch_emits_block_with_step_count"),

    // A leftover placeholder, each of the template's five, on a line of its own.
    fails("old_placeholder_left", "block_reason_matches_reference_invariants",
          R"(reason contains unsubstituted placeholder "{old}" — text template regression)"
          "\nfull reason:\n{body}"),
    fails("new_placeholder_left", "block_reason_matches_reference_invariants",
          R"(reason contains unsubstituted placeholder "{new}" — text template regression)"
          "\nfull reason:\n{body}"),
    fails("step_count_placeholder_left", "block_reason_matches_reference_invariants",
          R"(reason contains unsubstituted placeholder "{step_count}" — text template regression)"
          "\nfull reason:\n{body}"),
    fails("old_date_placeholder_left", "block_reason_matches_reference_invariants",
          R"(reason contains unsubstituted placeholder "{old_date}" — text template regression)"
          "\nfull reason:\n{body}"),
    fails("new_date_placeholder_left", "block_reason_matches_reference_invariants",
          R"(reason contains unsubstituted placeholder "{new_date}" — text template regression)"
          "\nfull reason:\n{body}"),
    fails("plugin_root_expanded", "block_reason_matches_reference_invariants",
          "reason missing required substring: "
          R"("<changelog_path>$CLAUDE_PLUGIN_ROOT/CHANGELOG.md</changelog_path>")"
          "\nfull reason:\n{body}"),
    fails("answers_unquoted", "block_reason_matches_reference_invariants",
          R"(reason missing required substring: "\"Yes, full changelog\"")"
          "\nfull reason:\n{body}"),
    passes("answers_unquoted", "single_step_mismatch_emits_block"),

    fails("init_signoff_envelope", "murl_message_lands_on_self_perch_spool",
          "version-change body must not match INIT_SIGNOFF envelope shape: {body}"),
    fails("init_signoff_envelope_upper_case", "murl_message_lands_on_self_perch_spool",
          "version-change body must not match INIT_SIGNOFF envelope shape: {body}"),
    passes("init_signoff_single_quotes", "murl_message_lands_on_self_perch_spool"),
    passes("init_signoff_envelope", "single_step_mismatch_emits_block"),

    // The echo commune's marker, left where only a spawned commune would leave it.
    fails("more_done_in_psyche", "echo_commune_does_not_spawn_when_version_block_fires",
          ".more-done was created at {home}/murlery/test-live-psyche/.more-done — version-block "
          "emission should have early-returned BEFORE spawn_echo_commune_if_live (REVIEW-FIX #2 "
          "broken)"),
    fails("more_done_in_live", "echo_commune_does_not_spawn_when_version_block_fires",
          ".more-done found at {home}/murlery/test-live/.more-done — early-return on Emitted is "
          "broken"),
    passes("more_done_in_live", "single_step_mismatch_emits_block"),
    // The sweep covers every perch directory, one the tool made itself included.
    fails("more_done_in_new_perch", "echo_commune_does_not_spawn_when_version_block_fires",
          ".more-done found at {home}/murlery/echo-commune/.more-done — early-return on Emitted "
          "is broken"),
    passes("more_done_in_new_perch", "single_step_mismatch_emits_block"),

    // The sentinel: left as it was, deleted, or rewritten in another shape.
    fails("sentinel_kept", "single_step_mismatch_emits_block",
          R"(sentinel must be rewritten to NEW version; got: {"version":"1.10.9"})"),
    fails("sentinel_kept", "stop_hook_produces_no_stdout_on_mismatch",
          R"(assertion failed: sentinel.contains("1.10.10"))"),
    fails(
        "sentinel_kept", "echo_commune_does_not_spawn_when_version_block_fires",
        R"(sentinel must be rewritten to NEW version on the mismatch path; got: {"version":"1.10.9"})"),
    fails("sentinel_kept", "first_install_silent_writes_sentinel",
          "sentinel must be created; perch dir exists? stderr={stderr} stdout="),
    fails(
        "sentinel_kept", "malformed_sentinel_treated_as_first_install",
        R"x(sentinel must be silently rewritten to current version; got: {"version":"$(echo pwned)"})x"),
    fails("sentinel_kept", "version_remind_rollback_round_trip",
          R"(sentinel rolled back to 1.10.9; got: {"version":"1.10.10"})"),
    passes("sentinel_kept", "sentinel_equal_no_emit"),
    passes("sentinel_kept", "murl_message_lands_on_self_perch_spool"),

    fails("sentinel_deleted", "sentinel_equal_no_emit", "expected a value, found none"),
    fails("sentinel_deleted", "no_perch_skips_emission", "expected a value, found none"),
    fails("sentinel_deleted", "stop_hook_active_skips_emission", "expected a value, found none"),
    fails("sentinel_deleted", "stop_hook_produces_no_stdout_on_mismatch",
          "expected a value, found none"),
    fails("sentinel_deleted", "single_step_mismatch_emits_block", "sentinel must still exist"),
    fails("sentinel_deleted", "malformed_sentinel_treated_as_first_install",
          "sentinel must be rewritten"),
    fails("sentinel_deleted", "echo_commune_does_not_spawn_when_version_block_fires",
          "sentinel must exist"),
    fails("sentinel_deleted", "version_remind_rollback_round_trip", "sentinel must exist"),
    // A FIFO for the sentinel reads as none, without waiting for a writer that never comes.
    bounded(fails("sentinel_is_fifo", "sentinel_equal_no_emit", "expected a value, found none")),
    bounded(
        fails("sentinel_is_fifo", "single_step_mismatch_emits_block", "sentinel must still exist")),

    fails("sentinel_trailing_line_break", "sentinel_equal_no_emit",
          "assertion `left == right` failed: sentinel must be unchanged\n"
          R"(  left: "{\"version\":\"1.10.10\"}")"
          "\n"
          R"( right: "{\"version\":\"1.10.10\"}\n")"),
    fails("sentinel_trailing_line_break", "stop_hook_active_skips_emission",
          "assertion `left == right` failed: sentinel must be unchanged\n"
          R"(  left: "{\"version\":\"1.10.9\"}")"
          "\n"
          R"( right: "{\"version\":\"1.10.9\"}\n")"),
    fails("sentinel_trailing_line_break", "murl_echo_commune_guard_skips_emission",
          "assertion `left == right` failed: guard runs BEFORE mismatch check + sentinel write — "
          "sentinel must be unchanged\n"
          R"(  left: "{\"version\":\"1.10.9\"}")"
          "\n"
          R"( right: "{\"version\":\"1.10.9\"}\n")"),
    fails("sentinel_trailing_line_break", "no_perch_skips_emission",
          "assertion `left == right` failed: sentinel must be unchanged when perch absent\n"
          R"(  left: "{\"version\":\"1.10.9\"}")"
          "\n"
          R"( right: "{\"version\":\"1.10.9\"}\n")"),
    passes("sentinel_trailing_line_break", "echo_commune_does_not_spawn_when_version_block_fires"),
    passes("sentinel_trailing_line_break", "first_install_silent_writes_sentinel"),
    passes("sentinel_trailing_line_break", "malformed_sentinel_treated_as_first_install"),
    passes("sentinel_trailing_line_break", "single_step_mismatch_emits_block"),
    passes("sentinel_trailing_line_break", "stop_hook_produces_no_stdout_on_mismatch"),
    passes("sentinel_trailing_line_break", "version_remind_rollback_round_trip"),

    fails("sentinel_space_after_colon", "version_remind_rollback_round_trip",
          R"(sentinel rolled back to 1.10.9; got: {"version": "1.10.9"})"),
    passes("sentinel_space_after_colon", "single_step_mismatch_emits_block"),
    passes("sentinel_space_after_colon", "first_install_silent_writes_sentinel"),

    // A sentinel far larger than any the tool means is read whole, up to 64 MiB; past that the
    // report says that the suite could not read it.
    passes("sentinel_padded", "first_install_silent_writes_sentinel"),
    passes("sentinel_padded", "malformed_sentinel_treated_as_first_install"),
    passes("sentinel_padded", "single_step_mismatch_emits_block"),
    passes("sentinel_padded", "version_remind_rollback_round_trip"),
    fails("sentinel_over_read_limit", "single_step_mismatch_emits_block",
          "sentinel {home}/last-seen-version.json holds more than 64 MiB, the most the suite "
          "reads of a file: it cannot be judged"),

    fails("sentinel_version_cut", "first_install_silent_writes_sentinel",
          R"(sentinel must contain current version; got: {"version":"1.10.1"})"),

    fails(
        "garbage_kept_in_sentinel", "malformed_sentinel_treated_as_first_install",
        R"x(rewritten sentinel must not retain garbage; got: {"version":"1.10.10"}{"version":"$(echo pwned)"})x"),
    passes("garbage_kept_in_sentinel", "single_step_mismatch_emits_block"),

    // Guards that do not hold, and a version check that is skipped.
    fails("stop_hook_active_ignored", "stop_hook_active_skips_emission",
          "assertion `left == right` failed: stop_hook_active must short-circuit before spool "
          "enqueue (Pitfall 4)\n  left: 1\n right: 0"),
    fails("echo_commune_ignored", "murl_echo_commune_guard_skips_emission",
          "assertion `left == right` failed: guard must skip spool enqueue\n  left: 1\n right: 0"),
    fails("no_perch_ignored", "no_perch_skips_emission",
          "assertion `left == right` failed: sentinel must be unchanged when perch absent\n"
          R"(  left: "{\"version\":\"1.10.9\"}")"
          "\n"
          R"( right: "{\"version\":\"1.10.10\"}")"),
    fails("notice_in_stray_perch", "no_perch_skips_emission",
          "assertion `left == right` failed: no-perch case must not create any version-change "
          "spool row (found one at {home}/murlery/stray-perch)\n  left: 1\n right: 0"),
    fails("version_check_skipped", "sentinel_equal_no_emit",
          "assertion `left == right` failed: match must not enqueue a version-change row\n"
          "  left: 1\n right: 0"),
    fails("version_check_skipped", "first_install_silent_writes_sentinel",
          "assertion `left == right` failed: first-install must not enqueue version-change rows\n"
          "  left: 1\n right: 0"),
    fails("version_check_skipped", "malformed_sentinel_treated_as_first_install",
          "assertion `left == right` failed: malformed sentinel must not enqueue a version-change "
          "row\n  left: 1\n right: 0"),
    passes("version_check_skipped", "single_step_mismatch_emits_block"),
    // Only the second, plain-text sentinel of the malformed case meets these two.
    fails("non_json_sentinel_announced", "malformed_sentinel_treated_as_first_install",
          "assertion `left == right` failed: malformed JSON sentinel must not enqueue a "
          "version-change row\n  left: 1\n right: 0"),
    fails("non_json_sentinel_on_stdout", "malformed_sentinel_treated_as_first_install",
          "malformed JSON sentinel must NOT trigger stdout (hotfix-260517-6om); got: murl "
          "hook-idle: last-seen-version.json is not JSON\n"),

    // version-remind: exit status, where the usage goes, what the error names, the sentinel.
    fails("exit_zero", "version_remind_missing_arg_exits_nonzero",
          "a missing positional argument must make the command-line parser exit non-zero; got: "
          "exit status: 0"),
    fails("exit_zero", "version_remind_non_semver_exits_1",
          "assertion `left == right` failed: non-semver arg must exit 1; stderr={stderr}\n"
          "  left: 0\n right: 1"),
    fails("usage_on_stdout", "version_remind_missing_arg_exits_nonzero",
          "the command-line parser must write its usage or error to stderr"),
    fails("exit_2_for_1", "version_remind_non_semver_exits_1",
          "assertion `left == right` failed: non-semver arg must exit 1; stderr={stderr}\n"
          "  left: 2\n right: 1"),
    fails("semver_unnamed", "version_remind_non_semver_exits_1",
          "stderr must mention `semver`; got: {stderr}"),
    passes("semver_in_capitals", "version_remind_non_semver_exits_1"),
    // Every byte of standard error counts, also past the part the suite keeps.
    passes("semver_after_stderr_flood", "version_remind_non_semver_exits_1"),
    passes("semver_across_kept_stderr", "version_remind_non_semver_exits_1"),
    fails("sentinel_before_validation", "version_remind_non_semver_exits_1",
          "sentinel must not be written on validation failure"),
    fails("rollback_refused", "version_remind_rollback_round_trip",
          "exit non-zero: exit status: 1"),

    // A run that never ends, stopped by the deadline whether or not the case judges standard
    // output, with what it had written (not UTF-8) shown decoded.
    bounded(fails(
        "never_exits", "sentinel_equal_no_emit",
        SELFCHECK_NOT_EXITED(
            "murl hook-idle subprocess") "{tool} hook-idle\n"
                                         "standard output so far: " SELFCHECK_DECODED_INVALID_UTF8
                                         "\n"
                                         "standard error so far: ")),
    bounded(fails(
        "never_exits", "murl_message_lands_on_self_perch_spool",
        SELFCHECK_NOT_EXITED(
            "murl hook-idle subprocess") "{tool} hook-idle\n"
                                         "standard output so far: " SELFCHECK_DECODED_INVALID_UTF8
                                         "\n"
                                         "standard error so far: ")),
    bounded(fails("never_exits", "version_remind_rollback_round_trip",
                  SELFCHECK_NOT_EXITED(
                      "murl version-remind subprocess") "{tool} version-remind 1.10.9\n"
                                                        "standard output so "
                                                        "far: " SELFCHECK_DECODED_INVALID_UTF8 "\n"
                                                        "standard error so far: ")),

    // Without VERSION_CHANGELOG_TOOL_TIMEOUT the case waits for the tool however long it runs.
    passes("slow_run", "sentinel_equal_no_emit"),

    // What a process left behind writes after the run has exited is the run's output.
    bounded(fails("late_output_from_leftover", "sentinel_equal_no_emit",
                  "match must produce no stdout (hotfix-260517-6om); got: late-output\n")),
    bounded(fails("late_output_from_leftover", "no_perch_skips_emission",
                  "no-perch must produce no stdout; got: late-output\n")),
    bounded(fails("late_output_from_leftover", "stop_hook_active_skips_emission",
                  "stop_hook_active must produce no stdout; got: late-output\n")),
    bounded(fails("late_output_from_leftover", "murl_echo_commune_guard_skips_emission",
                  "guard must produce no stdout; got: late-output\n")),
    bounded(fails("late_output_from_leftover", "first_install_silent_writes_sentinel",
                  "first-install must produce empty stdout (hotfix-260517-6om); got stdout: "
                  "late-output\n stderr: {stderr}")),
    bounded(fails("late_output_from_leftover", "malformed_sentinel_treated_as_first_install",
                  "malformed sentinel must NOT trigger stdout (hotfix-260517-6om); got: "
                  "late-output\n")),
    bounded(fails("late_output_from_leftover", "single_step_mismatch_emits_block",
                  "Stop hook must produce no stdout (transport changed to spool, "
                  "hotfix-260517-6om); got: late-output\n")),
    bounded(fails("late_output_from_leftover", "multi_step_mismatch_emits_block_with_step_count",
                  "Stop hook must produce no stdout (hotfix-260517-6om); got: late-output\n")),
    bounded(fails("late_output_from_leftover", "stop_hook_produces_no_stdout_on_mismatch",
                  "Stop hook must produce empty stdout on mismatch (hotfix-260517-6om transport); "
                  "got: late-output\n")),
    bounded(fails("late_output_from_leftover", "block_reason_matches_reference_invariants",
                  "Stop hook must produce no stdout (hotfix-260517-6om); got: late-output\n")),
    bounded(fails("late_output_from_leftover",
                  "echo_commune_does_not_spawn_when_version_block_fires",
                  "Stop hook must produce no stdout (hotfix-260517-6om); got: late-output\n")),
    bounded(passes("late_output_from_leftover", "murl_message_lands_on_self_perch_spool")),
    bounded(passes("late_output_from_leftover", "version_remind_rollback_round_trip")),

    // A process left behind that holds the pipes, in the run's process group or out of it, is
    // ended at the deadline whether or not the case judges standard output.
    bounded(
        fails("leftover_holds_pipes", "sentinel_equal_no_emit",
              SELFCHECK_HELD_OPEN("murl hook-idle subprocess") "{tool} hook-idle\n"
                                                               "standard output so far: \nstandard "
                                                               "error so far: {stderr}")),
    bounded(
        fails("leftover_holds_pipes", "murl_message_lands_on_self_perch_spool",
              SELFCHECK_HELD_OPEN("murl hook-idle subprocess") "{tool} hook-idle\n"
                                                               "standard output so far: \nstandard "
                                                               "error so far: {stderr}")),
    bounded(
        fails("leftover_setsid_holds_pipes", "sentinel_equal_no_emit",
              SELFCHECK_HELD_OPEN("murl hook-idle subprocess") "{tool} hook-idle\n"
                                                               "standard output so far: \nstandard "
                                                               "error so far: {stderr}")),
    bounded(
        fails("leftover_setsid_holds_pipes", "murl_message_lands_on_self_perch_spool",
              SELFCHECK_HELD_OPEN("murl hook-idle subprocess") "{tool} hook-idle\n"
                                                               "standard output so far: \nstandard "
                                                               "error so far: {stderr}")),
    // The leftover in a session of its own holds no pipe, but its child does: both are found,
    // ended, and named.
    bounded(fails("leftover_setsid_grandchild_holds_pipes", "sentinel_equal_no_emit",
                  SELFCHECK_HELD_OPEN("murl hook-idle subprocess") "{tool} hook-idle\n"
                                                                   "standard output so far: "
                                                                   "\nstandard error so far: "
                                                                   "{stderr}")),
    // A leftover that holds nothing leaves the verdict to the case, and is ended all the same.
    passes_saying("leftover_setsid_holds_nothing", "sentinel_equal_no_emit",
                  "murl hook-idle subprocess: killed what it left running: {left}\n"),
    passes_saying("leftover_setsid_holds_nothing", "version_remind_rollback_round_trip",
                  "murl version-remind subprocess: killed what it left running: {left}\n"),
};

#undef SELFCHECK_HELD_OPEN
#undef SELFCHECK_NOT_EXITED
#undef SELFCHECK_DECODED_INVALID_UTF8

}  // namespace selfcheck
