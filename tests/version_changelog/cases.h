// The suite's fifteen cases. Each runs in its own CaseFrame, runs murl, and stops at its first
// failed judgement.
#pragma once

namespace version_changelog {

// Idle-hook runs that must announce nothing (silence_cases.cpp).
void sentinel_equal_no_emit();
void no_perch_skips_emission();
void stop_hook_active_skips_emission();
void murl_echo_commune_guard_skips_emission();
void first_install_silent_writes_sentinel();
void malformed_sentinel_treated_as_first_install();

// Idle-hook runs whose version change must land in the spool (emission_cases.cpp).
void single_step_mismatch_emits_block();
void multi_step_mismatch_emits_block_with_step_count();
void stop_hook_produces_no_stdout_on_mismatch();
void murl_message_lands_on_self_perch_spool();
void block_reason_matches_reference_invariants();
void echo_commune_does_not_spawn_when_version_block_fires();

// Runs of `murl version-remind` (version_remind_cases.cpp).
void version_remind_missing_arg_exits_nonzero();
void version_remind_non_semver_exits_1();
void version_remind_rollback_round_trip();

}  // namespace version_changelog
