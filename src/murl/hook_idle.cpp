#include "murl/hook_idle.h"

#include "murl/changelog.h"
#include "murl/echo_commune.h"
#include "murl/home_lock.h"
#include "murl/notice.h"
#include "murl/perch.h"
#include "murl/perch_index.h"
#include "murl/sentinel.h"
#include "murl/spool.h"

namespace murl {
namespace {

constexpr std::string_view kVersionChangeSender = "version-change";

HookResult failed(std::string diagnostic) { return {HookOutcome::failed, std::move(diagnostic)}; }

// The outcomes that announce nothing end by telling a live perch's echo commune.
HookResult quiet(HookOutcome outcome, const HookInputs& inputs, const Perch& perch) {
  const auto told = spawn_echo_commune_if_live(inputs.home, perch);
  return {outcome, told ? std::string() : told.error()};
}

HookResult announce(const HookInputs& inputs, const Perch& perch, const Semver& last_seen) {
  const auto changelog = inputs.plugin_root
                             ? summarize_changelog(*inputs.plugin_root / "CHANGELOG.md", last_seen,
                                                   inputs.current_version)
                             : ChangelogSummary{};
  const auto body = render_notice(last_seen, inputs.current_version, changelog);
  // The sentinel file as it stands names this very change: a retry after a crash between the
  // commit and the rewrite finds it delivered and only rewrites the sentinel.
  const auto once_key =
      sentinel_identity(inputs.home) + " " + last_seen.text + " -> " + inputs.current_version.text;
  if (const auto sent =
          enqueue_message_once(spool_path(perch.directory), once_key, kVersionChangeSender, body);
      !sent) {
    return failed(sent.error());  // sentinel untouched: the change is announced next time
  }
  if (const auto written = write_sentinel(inputs.home, inputs.current_version); !written) {
    return failed(written.error());
  }
  return {HookOutcome::announced, {}};
}

}  // namespace

HookResult hook_idle(const HookInputs& inputs) {
  if (inputs.payload.stop_hook_active) return {HookOutcome::stop_hook_active, {}};
  if (inputs.echo_commune) return {HookOutcome::echo_commune, {}};
  const auto perch = find_perch_indexed(inputs.home, inputs.payload.session_id);
  if (!perch) return {HookOutcome::no_perch, {}};

  const auto lock = HomeLock::acquire(inputs.home);
  if (!lock) return failed(lock.error());

  const auto last_seen = read_sentinel(inputs.home);
  const auto order = last_seen ? compare_precedence(*last_seen, inputs.current_version)
                               : std::strong_ordering::equal;
  if (last_seen && order == 0) return quiet(HookOutcome::unchanged, inputs, *perch);
  if (!last_seen || order > 0) {
    if (const auto written = write_sentinel(inputs.home, inputs.current_version); !written) {
      return failed(written.error());
    }
    return quiet(last_seen ? HookOutcome::downgrade : HookOutcome::first_install, inputs, *perch);
  }
  return announce(inputs, *perch, *last_seen);
}

}  // namespace murl
