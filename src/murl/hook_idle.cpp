#include "murl/hook_idle.h"

#include <dirent.h>

#include <cerrno>

#include "murl/backstop.h"
#include "murl/changelog.h"
#include "murl/delivery.h"
#include "murl/echo_commune.h"
#include "murl/home_lock.h"
#include "murl/notice.h"
#include "murl/perch.h"
#include "murl/perch_index.h"
#include "murl/sentinel.h"
#include "spool/spool.h"
#include "support/system_error.h"

namespace murl {
namespace {

HookResult failed(std::string diagnostic) { return {HookOutcome::failed, std::move(diagnostic)}; }

// Whether plan_stop needs to know if `pending`'s notice is committed: a delivery to a version
// newer than the current one.
bool needs_commit_check(const std::optional<Delivery>& pending, const Semver& current) {
  return pending && compare_precedence(pending->to, current) > 0;
}

// The outcomes that announce nothing end by telling a live perch's echo commune.
HookResult quiet(HookOutcome outcome, const HookInputs& inputs, const Perch& perch) {
  backstop::at("telling the echo commune");
  const auto told = spawn_echo_commune_if_live(inputs.home, perch);
  return {outcome, told ? std::string() : told.message()};
}

std::filesystem::path recorded_spool(const std::filesystem::path& home, const Delivery& delivery) {
  return spool_path(murlery_path(home) / delivery.perch);
}

// Where a delivery's notice stands after a try to commit it.
enum class Committed { yes, no, unknown };

// Whether a delivery's token may be in a spool already: one that an earlier run recorded may have
// been committed by it; a fresh one only by this run.
enum class Token { fresh, recorded };

// Commits the delivery's notice into its perch's spool, at most once whatever earlier runs did.
// An error from COMMIT does not say that nothing was committed: the token does. A fresh token is
// in no spool whose transaction did not begin.
Committed commit_notice(const HookInputs& inputs, const Delivery& delivery, Token token,
                        const Deadline& deadline, std::string& error) {
  const auto changelog =
      inputs.plugin_root
          ? summarize_changelog(*inputs.plugin_root / "CHANGELOG.md", delivery.from, delivery.to)
          : ChangelogSummary{};
  const auto body = render_notice(delivery.from, delivery.to, changelog);
  const auto spool = recorded_spool(inputs.home, delivery);
  backstop::at("committing the notice");
  bool began = false;
  const auto sent = enqueue_message_once(spool, delivery.token, kNoticeSender, body,
                                         deadline.remaining(), &began);
  if (sent) return Committed::yes;
  error = sent.message();
  if (token == Token::fresh && !began) return Committed::no;
  backstop::at("looking up whether the notice was committed");
  const auto holds = holds_message_under(spool, delivery.token, deadline.remaining());
  if (!holds) return Committed::unknown;
  return *holds == Held::yes ? Committed::yes : Committed::no;
}

// The notice is committed: the record is marked so, the sentinel records its version, and the
// record goes. The mark, durable before the sentinel changes, lets a later run finish with the
// sentinel alone whatever became of the perch: one removed or moved out then took a notice that
// was given. A mark that cannot be written leaves it to the sentinel, which is written next.
HookResult record_version(const HookInputs& inputs, const Delivery& delivery) {
  if (!delivery.committed) {
    backstop::at("marking the delivery's notice committed");
    auto marked = delivery;
    marked.committed = true;
    (void)record_delivery(inputs.home, marked);
  }
  backstop::at("writing the sentinel");
  if (const auto written = write_sentinel(inputs.home, delivery.to); !written) {
    return failed(written.message());  // the record stays: the next run finishes without a resend
  }
  // A record left behind is harmless: it names a change the sentinel no longer shows.
  (void)clear_delivery(inputs.home);
  return {HookOutcome::announced, {}};
}

// Announces `delivery`, which no run has committed anywhere: recorded before anything is
// committed, so that a Stop from any perch then knows of it. A commit that certainly did not take
// effect drops the record and leaves the change to the next Stop of any session; while that is
// unknown, the record stays.
HookResult deliver(const HookInputs& inputs, Delivery delivery, const Deadline& deadline) {
  // Followed by what identifies it: a perch renamed or moved away keeps its notice.
  delivery.identity = perch_identity(inputs.home, delivery.perch);
  if (const auto recorded = record_delivery(inputs.home, delivery); !recorded) {
    return failed(recorded.message());
  }
  std::string error;
  switch (commit_notice(inputs, delivery, Token::fresh, deadline, error)) {
    case Committed::yes:
      return record_version(inputs, delivery);
    case Committed::no:
      (void)clear_delivery(inputs.home);
      return failed(error);
    case Committed::unknown:
      return failed(error);
  }
  return failed(error);
}

// Finishes a delivery an earlier run left, as where_to_finish says: into its perch while that is
// a ready perch whose spool takes it; where it is certain that the notice is not in that perch
// (its session ended, its spool cannot hold it, it is gone), under the same token into the perch
// of the session that stops; while that cannot be known, it waits for a later run.
HookResult finish(const HookInputs& inputs, const Delivery& pending, const Perch& perch,
                  const Deadline& deadline) {
  backstop::at("looking up where the delivery in progress stands");
  const auto plan =
      where_to_finish(inputs.home, pending, deadline.remaining(), SpoolAccess::read_write);
  if (!plan) return failed(plan.message());
  auto followed = pending;
  followed.perch = plan->into_perch;
  std::string error;
  switch (plan->into) {
    case FinishInto::committed_already:
    case FinishInto::marked_committed:
      return record_version(inputs, pending);
    case FinishInto::recorded_perch:
      switch (commit_notice(inputs, followed, Token::recorded, deadline, error)) {
        case Committed::yes:
          return record_version(inputs, pending);
        case Committed::unknown:
          return failed(error);
        case Committed::no:
          break;
      }
      break;
    case FinishInto::own_perch:
      error = "spool " + recorded_spool(inputs.home, pending).string() +
              ": it cannot take the notice and does not hold it";
      break;
  }
  if (pending.perch == perch.name) return failed(error);
  auto moved = pending;
  moved.perch = perch.name;
  return deliver(inputs, moved, deadline);
}

// The part of a run that writes, under the home lock.
HookResult decide_and_write(const HookInputs& inputs, const Perch& perch,
                            const Deadline& deadline) {
  // Read again under the lock: a run that held it may just have changed both.
  backstop::at("reading the sentinel and the delivery record");
  const auto last_seen = read_sentinel(inputs.home);
  if (!last_seen) return failed(last_seen.message());
  const auto pending = read_delivery(inputs.home);
  if (!pending) return failed(pending.message());
  const auto committed = pending_committed(inputs.home, *pending, inputs.current_version,
                                           deadline.remaining(), SpoolAccess::read_write);
  // Unknown: the record stays for the next run.
  if (!committed) return failed(committed.message());
  const auto plan = plan_stop(*last_seen, inputs.current_version, *pending, *committed);
  if (plan == StopPlan::finish_delivery) return finish(inputs, **pending, perch, deadline);
  // Any other record names a change the sentinel no longer shows; what is at its path and is no
  // record goes as a damaged one does, so that the Stops after this one take no lock for it.
  if (*pending || delivery_recorded(inputs.home)) {
    if (const auto cleared = clear_delivery(inputs.home); !cleared)
      return failed(cleared.message());
  }

  switch (plan) {
    case StopPlan::unchanged:
      return quiet(HookOutcome::unchanged, inputs, perch);
    case StopPlan::newer_sentinel:
      return quiet(HookOutcome::newer_sentinel, inputs, perch);
    case StopPlan::first_install:
      backstop::at("writing the sentinel");
      if (const auto written = write_sentinel(inputs.home, inputs.current_version); !written) {
        return failed(written.message());
      }
      return quiet(HookOutcome::first_install, inputs, perch);
    case StopPlan::announce:
    case StopPlan::finish_delivery:
      break;
  }
  const auto delivery = new_delivery(**last_seen, inputs.current_version, perch.name);
  if (!delivery) return failed(delivery.message());
  return deliver(inputs, *delivery, deadline);
}

// The Stop of a session whose perch is `perch`.
HookResult with_a_perch(const HookInputs& inputs, const Perch& perch, const Deadline& deadline) {
  // The sentinel is only ever replaced whole, so the common case needs no lock; a delivery
  // record, finished or not, is dealt with under it.
  const auto last_seen = read_sentinel(inputs.home);
  if (!last_seen) return failed(last_seen.message());
  if (!delivery_recorded(inputs.home)) {
    switch (plan_stop(*last_seen, inputs.current_version, std::nullopt)) {
      case StopPlan::unchanged:
        return quiet(HookOutcome::unchanged, inputs, perch);
      case StopPlan::newer_sentinel:
        return quiet(HookOutcome::newer_sentinel, inputs, perch);
      default:
        break;
    }
  }

  backstop::at("waiting for the home lock");
  const auto lock = HomeLock::acquire(inputs.home, deadline);
  if (!lock) return failed(lock.message());
  // Another run is writing, or is stopped while it holds the lock: the next Stop tries again. A
  // lock held that long is worth a word: a run stopped (SIGSTOP) while it holds it holds every
  // later Stop up.
  if (!*lock) {
    return {HookOutcome::busy, "another murl run held the home lock on " + inputs.home.string() +
                                   " past this run's time budget; nothing done, the next Stop" +
                                   " tries again"};
  }
  if (const auto removed = remove_stale_temporaries(**lock, inputs.home); !removed) {
    return failed(removed.message());
  }
  return decide_and_write(inputs, perch, deadline);
}

// Why a session found no perch when the reason is one its user can mend: the home is missing or
// cannot be read. None for a home that has no perch of the session, which is no fault.
std::string why_no_home(const std::filesystem::path& home) {
  DIR* listing = ::opendir(home.c_str());
  if (listing != nullptr) {
    ::closedir(listing);
    return {};
  }
  const int error = errno;
  return (error == ENOENT ? "QOB_HOME " + home.string() + " does not exist"
                          : support::system_error("read", home, error).message) +
         "; nothing done";
}

}  // namespace

support::Result<bool> pending_committed(const std::filesystem::path& home,
                                        const std::optional<Delivery>& pending,
                                        const Semver& current, std::chrono::milliseconds timeout,
                                        SpoolAccess access) {
  if (!needs_commit_check(pending, current)) return false;
  if (pending->committed) return true;
  const auto holds =
      holds_message_under(recorded_spool(home, *pending), pending->token, timeout, access);
  if (!holds) return holds.error();
  return *holds == Held::yes;
}

support::Result<FinishPlan> where_to_finish(const std::filesystem::path& home,
                                            const Delivery& pending,
                                            std::chrono::milliseconds timeout, SpoolAccess access) {
  if (pending.committed) return FinishPlan{FinishInto::marked_committed, pending.perch};
  auto now = recorded_perch_now(home, pending);
  // It left murlery before its notice was marked committed: the notice is owed still.
  if (!now) return FinishPlan{FinishInto::own_perch, {}};
  auto followed = pending;
  followed.perch = std::move(*now);
  const auto spool = recorded_spool(home, followed);
  const auto holds = holds_message_under(spool, pending.token, timeout, access);
  if (!holds) return holds.error();
  switch (*holds) {
    case Held::yes:
      return FinishPlan{FinishInto::committed_already, followed.perch};
    case Held::damaged:
      return FinishPlan{FinishInto::own_perch, {}};
    case Held::no:
      break;
  }
  if (!is_ready_perch(murlery_path(home) / followed.perch)) {
    return FinishPlan{FinishInto::own_perch, {}};
  }
  const auto takes = spool_takes_messages(spool);
  if (!takes) return takes.error();
  if (!*takes) return FinishPlan{FinishInto::own_perch, {}};
  return FinishPlan{FinishInto::recorded_perch, followed.perch};
}

StopPlan plan_stop(const std::optional<Semver>& last_seen, const Semver& current,
                   const std::optional<Delivery>& pending, bool pending_committed) {
  if (pending && is_unfinished(*pending, last_seen) &&
      (!needs_commit_check(pending, current) || pending_committed)) {
    return StopPlan::finish_delivery;
  }
  if (!last_seen) return StopPlan::first_install;
  const auto order = compare_precedence(*last_seen, current);
  if (order == 0) return StopPlan::unchanged;
  return order > 0 ? StopPlan::newer_sentinel : StopPlan::announce;
}

HookResult hook_idle(const HookInputs& inputs, const Deadline& deadline) {
  if (inputs.payload.stop_hook_active) return {HookOutcome::stop_hook_active, {}};
  if (inputs.echo_commune) return {HookOutcome::echo_commune, {}};
  // A hook wired wrong says so: its user cannot otherwise tell it from one with nothing to say.
  if (!inputs.payload.problem.empty()) {
    return {HookOutcome::no_perch, inputs.payload.problem + "; nothing done"};
  }
  backstop::at("looking for the session's perch");
  const auto search = find_perch_indexed(inputs.home, inputs.payload.session_id, deadline);
  if (search.gave_up) {
    return {HookOutcome::scan_gave_up,
            scan_gave_up_text(search.looked_at) + "; nothing done, " +
                (search.index_problem.empty() ? "the next Stop goes on from there"
                                              : "and " + search.index_problem)};
  }
  const auto& perch = search.perch;
  if (!perch) return {HookOutcome::no_perch, why_no_home(inputs.home)};
  auto result = with_a_perch(inputs, *perch, deadline);
  if (!search.index_problem.empty()) {
    result.diagnostic += (result.diagnostic.empty() ? "" : "; ") + search.index_problem;
  }
  return result;
}

}  // namespace murl
