// `murl hook-idle`: the host's Stop hook. Announces a change of murl's version once per home, as
// a notice in the spool of the perch that owns the session, and otherwise stays out of the way.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "murl/deadline.h"
#include "murl/delivery.h"
#include "murl/payload.h"
#include "murl/semver.h"
#include "spool/spool.h"
#include "support/result.h"

namespace murl {

struct HookInputs {
  StopPayload payload;
  std::filesystem::path home;                        // QOB_HOME: perches and the sentinel
  std::optional<std::filesystem::path> plugin_root;  // CLAUDE_PLUGIN_ROOT: the changelog
  Semver current_version;
  bool echo_commune = false;  // MURL_ECHO_COMMUNE is "1": this run is an echo commune's own
};

enum class HookOutcome {
  stop_hook_active,  // guard: nothing touched
  echo_commune,      // guard: nothing touched
  no_perch,          // guard: nothing touched
  scan_gave_up,      // the perches could not all be looked at by the deadline: nothing touched
  unchanged,         // sentinel equals the current version: nothing touched
  newer_sentinel,    // sentinel newer than the current version: nothing touched
  busy,              // another run held the home past the deadline: nothing touched
  first_install,     // no usable sentinel: rewritten, nothing announced
  announced,         // a delivery completed: notice committed, sentinel rewritten
  failed,            // an error; nothing is taken as announced that is not committed
};

struct HookResult {
  HookOutcome outcome;
  // Why it failed, why the scan gave up, or why the echo commune could not be told; else empty.
  std::string diagnostic;
};

// What a Stop that gets past the guards does with what the home holds: the version the sentinel
// records (none: no usable sentinel) and the delivery recorded, if any. `murl status` foretells
// the Stop with the same function.
enum class StopPlan {
  unchanged,        // the sentinel names the current version: nothing
  newer_sentinel,   // it names a newer one, which a session on a newer murl recorded: nothing
  first_install,    // no usable sentinel: set to the current version, nothing announced
  announce,         // it names an older one: the change is announced
  finish_delivery,  // the recorded delivery is unfinished: finished under its token, into its
                    // perch, or the Stop's own when that certainly cannot hold the notice
};
// A recorded delivery to a version newer than the current one is finished only when its notice
// is committed already (`pending_committed`, as the function of that name gives it): a newer murl
// that recorded it announces its own change at its next Stop, and no murl runs a version that a
// made-up record names.
StopPlan plan_stop(const std::optional<Semver>& last_seen, const Semver& current,
                   const std::optional<Delivery>& pending, bool pending_committed = false);

// What plan_stop is to be told of `pending`'s notice for a Stop of `current` in `home`: whether it
// is committed: its record says so, or it is in the recorded perch's spool, looked up (with
// `access`, waiting up to `timeout` for its lock) only when plan_stop needs to know; false
// otherwise.
support::Result<bool> pending_committed(const std::filesystem::path& home,
                                        const std::optional<Delivery>& pending,
                                        const Semver& current, std::chrono::milliseconds timeout,
                                        SpoolAccess access);

// Where a Stop finishes a recorded delivery that plan_stop says to finish; `murl status` foretells
// it with the same function (`read_only`).
enum class FinishInto {
  recorded_perch,     // its perch is ready and its spool takes the notice: committed there
  committed_already,  // its perch holds it already: only the sentinel is left to write
  marked_committed,   // its record says the notice is committed: only the sentinel is left to
                      // write, whatever became of the perch (removed, moved out, damaged)
  own_perch,          // its perch certainly lacks it and cannot take it (not ready, a spool that
                      // is damaged or one murl will not write), or it left murlery (moved out
                      // or removed) before the notice was marked committed: moved, under its
                      // token, to the Stop's perch
};
// The perch is followed by its identity, so a renamed one is found under its new name, which
// `into_perch` gives (the recorded one otherwise). An error while it cannot be told (the recorded
// spool cannot be looked at): the record stays.
struct FinishPlan {
  FinishInto into;
  std::string into_perch;  // where the perch is now, for recorded_perch and committed_already
};
support::Result<FinishPlan> where_to_finish(const std::filesystem::path& home,
                                            const Delivery& pending,
                                            std::chrono::milliseconds timeout, SpoolAccess access);

// Order matters: guards first, each leaving every file untouched; then the sentinel is compared
// without the home lock (it is only ever replaced whole), and only a run that must write, or
// finds a delivery record, takes the lock, waiting no later than `deadline`. Under the lock a
// delivery that an earlier run left half-done is finished first, whichever perch it was for, and
// a record of one that is done is removed. A change is announced by recording a
// delivery, committing its notice under the delivery's token, rewriting the sentinel, and
// removing the record. The echo commune is told only when nothing was announced.
HookResult hook_idle(const HookInputs& inputs, const Deadline& deadline);

}  // namespace murl
