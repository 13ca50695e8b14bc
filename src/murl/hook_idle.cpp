#include "murl/hook_idle.h"

#include "murl/changelog.h"
#include "murl/delivery.h"
#include "murl/echo_commune.h"
#include "murl/home_lock.h"
#include "murl/notice.h"
#include "murl/perch.h"
#include "murl/perch_index.h"
#include "murl/sentinel.h"
#include "murl/spool.h"

namespace murl {
namespace {

HookResult failed(std::string diagnostic) { return {HookOutcome::failed, std::move(diagnostic)}; }

// The outcomes that announce nothing end by telling a live perch's echo commune.
HookResult quiet(HookOutcome outcome, const HookInputs& inputs, const Perch& perch) {
  const auto told = spawn_echo_commune_if_live(inputs.home, perch);
  return {outcome, told ? std::string() : told.error()};
}

// Commits the delivery's notice (at most once, whatever earlier runs did) and records its version
// in the sentinel. `begun_here`: no earlier run can have committed it, so a failed commit drops
// the record and leaves the change to the next Stop of any session.
HookResult complete(const HookInputs& inputs, const Delivery& delivery, bool begun_here,
                    const Deadline& deadline) {
  const auto changelog =
      inputs.plugin_root
          ? summarize_changelog(*inputs.plugin_root / "CHANGELOG.md", delivery.from, delivery.to)
          : ChangelogSummary{};
  const auto body = render_notice(delivery.from, delivery.to, changelog);
  const auto spool = spool_path(murlery_path(inputs.home) / delivery.perch);
  if (const auto sent =
          enqueue_message_once(spool, delivery.token, kNoticeSender, body, deadline.remaining());
      !sent) {
    if (begun_here) (void)clear_delivery(inputs.home);
    return failed(sent.error());
  }
  if (const auto written = write_sentinel(inputs.home, delivery.to); !written) {
    return failed(written.error());  // the record stays: the next run finishes without a resend
  }
  // A record left behind is harmless: it names a change the sentinel no longer shows.
  (void)clear_delivery(inputs.home);
  return {HookOutcome::announced, {}};
}

// The part of a run that writes, under the home lock.
HookResult decide_and_write(const HookInputs& inputs, const Perch& perch,
                            const Deadline& deadline) {
  // Read again under the lock: a run that held it may just have changed both.
  const auto last_seen = read_sentinel(inputs.home);
  if (!last_seen) return failed(last_seen.error());
  const auto pending = read_delivery(inputs.home);
  if (!pending) return failed(pending.error());
  if (*pending && is_unfinished(**pending, *last_seen, inputs.home)) {
    return complete(inputs, **pending, /*begun_here=*/false, deadline);
  }
  // Otherwise a record names a change the sentinel no longer shows, or a perch that is gone
  // together with its spool.
  if (*pending) {
    if (const auto cleared = clear_delivery(inputs.home); !cleared) return failed(cleared.error());
  }

  switch (sentinel_verdict(*last_seen, inputs.current_version)) {
    case SentinelVerdict::unchanged:
      return quiet(HookOutcome::unchanged, inputs, perch);
    case SentinelVerdict::first_install:
    case SentinelVerdict::downgrade:
      if (const auto written = write_sentinel(inputs.home, inputs.current_version); !written) {
        return failed(written.error());
      }
      return quiet(*last_seen ? HookOutcome::downgrade : HookOutcome::first_install, inputs, perch);
    case SentinelVerdict::announce:
      break;
  }
  auto delivery = new_delivery(**last_seen, inputs.current_version, perch.name);
  if (!delivery) return failed(delivery.error());
  // Recorded before anything is committed: a Stop from any perch then knows of it.
  if (const auto recorded = record_delivery(inputs.home, *delivery); !recorded) {
    return failed(recorded.error());
  }
  return complete(inputs, *delivery, /*begun_here=*/true, deadline);
}

}  // namespace

SentinelVerdict sentinel_verdict(const std::optional<Semver>& last_seen, const Semver& current) {
  if (!last_seen) return SentinelVerdict::first_install;
  const auto order = compare_precedence(*last_seen, current);
  if (order == 0) return SentinelVerdict::unchanged;
  return order > 0 ? SentinelVerdict::downgrade : SentinelVerdict::announce;
}

HookResult hook_idle(const HookInputs& inputs, const Deadline& deadline) {
  if (inputs.payload.stop_hook_active) return {HookOutcome::stop_hook_active, {}};
  if (inputs.echo_commune) return {HookOutcome::echo_commune, {}};
  const auto search = find_perch_indexed(inputs.home, inputs.payload.session_id, deadline);
  if (search.gave_up) {
    return {HookOutcome::scan_gave_up,
            scan_gave_up_text(search.looked_at) + "; nothing done, the next Stop tries again"};
  }
  const auto& perch = search.perch;
  if (!perch) return {HookOutcome::no_perch, {}};

  // The sentinel is only ever replaced whole, so the common case needs no lock.
  const auto last_seen = read_sentinel(inputs.home);
  if (!last_seen) return failed(last_seen.error());
  if (sentinel_verdict(*last_seen, inputs.current_version) == SentinelVerdict::unchanged) {
    return quiet(HookOutcome::unchanged, inputs, *perch);
  }

  const auto lock = HomeLock::acquire(inputs.home, deadline);
  if (!lock) return failed(lock.error());
  // Another run is writing, or is stopped while it holds the lock: the next Stop tries again.
  if (!*lock) return {HookOutcome::busy, {}};
  remove_stale_temporaries(**lock, inputs.home);
  return decide_and_write(inputs, *perch, deadline);
}

}  // namespace murl
