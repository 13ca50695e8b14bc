/*
 * Holds the observed effects of each step on notices and sentinel against a small model: the
 * version the sentinel names, whether that change was announced, and how many Stops have left it
 * owed. judge_stop and judge_remind compare a snapshot from before the step with one from after
 * it. Both hand the notices to judge_new_notices first and look at the sentinel second, because a
 * rewrite starts a new epoch and a notice must be judged against the old one. The state carries
 * over between calls, so steps have to be judged in the order they ran. A broken rule ends the
 * property through broken().
 */
#include "delivery_model.h"

#include <rapidcheck.h>

#include <sstream>
#include <tuple>

namespace model {
namespace {

// Parts that are absent stay 0, so "1.2" gives {1, 2, 0}.
std::tuple<int, int, int> parts(const std::string& version) {
  int major = 0;
  int minor = 0;
  int patch = 0;
  char dot = 0;
  std::istringstream(version) >> major >> dot >> minor >> dot >> patch;
  return {major, minor, patch};
}

// RC_FAIL throws, so code after a failed check can rely on what was checked, such as
// after.sentinel holding a value.
[[noreturn]] void broken(const std::string& what) { RC_FAIL(what); }

}  // namespace

// Compares numbers, not text: 1.9.0 is older than 1.10.0, though as strings they sort the other
// way.
bool older(const std::string& a, const std::string& b) { return parts(a) < parts(b); }

// A sentinel that names no version owes nothing, and neither does one equal to or newer than the
// current version.
bool DeliveryModel::owes(const Plan& plan) const {
  return !epoch_.announced && epoch_.version && older(*epoch_.version, plan.current_version);
}

// The count restarts too, since Stops that left the previous change owed say nothing about this
// one.
void DeliveryModel::new_epoch(std::optional<std::string> version) {
  epoch_ = {std::move(version), false};
  stops_owing_ = 0;
}

bool DeliveryModel::judge_new_notices(const Plan& plan, const std::optional<std::string>& session,
                                      const Seen& before, const Seen& after, bool foretold) {
  long added = 0;
  int into = -1;
  for (const auto& [id, count] : after.notices) {
    const auto was = before.notices.contains(id) ? before.notices.at(id) : 0;
    // A loss fails at once, so a gain in one perch cannot cancel a loss in another and leave a sum
    // of 0.
    if (count < was) {
      broken("the spool of perch " + plan.find(id)->name + " lost " + std::to_string(was - count) +
             " notice(s)");
    }
    if (count > was) {
      added += count - was;
      // Names a single perch without doubt once the total is known to be 1; it stays -1 when the
      // gain was in the crowd.
      into = id;
    }
  }
  if (after.crowd_notices < before.crowd_notices) broken("the crowd's spools lost notices");
  added += after.crowd_notices - before.crowd_notices;
  if (added == 0) return false;
  if (added > 1) broken(std::to_string(added) + " notices committed by one step");
  // The crowd's perches are all ready, and no session of the histories owns one.
  const auto* perch = into >= 0 ? plan.find(into) : nullptr;
  const auto where = perch != nullptr ? perch->name : std::string("a perch of the crowd");
  // Has to be asked before announced is set below, or the first notice would count as a second.
  if (!owes(plan)) {
    broken(epoch_.announced
               ? "a second notice for a write of the sentinel already announced (in " + where + ")"
               : "a notice committed where no change is owed (in " + where + ")");
  }
  if (perch != nullptr && (perch->place != Place::murlery || !perch->ready)) {
    broken("the notice went into " + where + ", which was not a ready perch");
  }
  if (foretold && session) {
    const auto* owner = plan.owner(*session);
    // A notice in the crowd has no perch here and fails as well when the session has an owner.
    if (owner != nullptr && (perch == nullptr || owner->id != perch->id)) {
      broken("the notice went into " + where + ", not into the owner of session " + *session +
             ", " + owner->name);
    }
  }
  epoch_.announced = true;
  stops_owing_ = 0;
  return true;
}

void DeliveryModel::judge_stop(const Plan& plan, const std::optional<std::string>& session,
                               const Seen& before, const Seen& after, RunKind kind,
                               const std::optional<Forecast>& forecast) {
  const bool plain = kind == RunKind::plain;
  // With no record before it, where a plain Stop's notice goes is foretold: its session's owner.
  const bool added = judge_new_notices(plan, session, before, after, plain && !before.record);
  const bool rewrote = after.sentinel_file != before.sentinel_file;
  if (rewrote) {
    if (!after.sentinel) broken("a Stop left a sentinel naming no version: " + after.sentinel_text);
    // Only the end of a delivery whose notice a newer murl committed writes a newer version: the
    // one that notice announced, so that the newer murl does not announce it again.
    if (older(plan.current_version, *after.sentinel) && !(before.record && epoch_.announced)) {
      broken("a Stop wrote " + *after.sentinel + ", newer than the current version " +
             plan.current_version);
    }
    // A notice committed by this same Stop, or by an earlier killed one, has already set
    // announced, so what fails here is a rewrite with no notice behind it.
    if (owes(plan)) {
      broken("the sentinel was rewritten from " + before.sentinel.value_or("nothing") + " to " +
             *after.sentinel + " and that change was never announced");
    }
    new_epoch(after.sentinel);
  }
  // A hot journal left by a power loss is rolled back by the Stop's read-write open; status, which
  // writes nothing, says it cannot tell what is committed behind it, and foretells nothing.
  const bool foretold =
      forecast && forecast->text.find("could be a hot journal") == std::string::npos;
  if (foretold) {
    const auto said = "murl status said \"" + forecast->text + "\" (" + forecast->action + "); ";
    const auto did = std::string(added     ? "the Stop announced"
                                 : rewrote ? "the Stop rewrote the sentinel without a notice"
                                           : "the Stop changed nothing");
    // A finish_delivery with steps foretells a notice and a rewrite; without steps, a rewrite
    // alone.
    const bool announcing = forecast->action == "announce" ||
                            (forecast->action == "finish_delivery" && forecast->steps);
    const bool rewriting =
        announcing || forecast->action == "finish_delivery" || forecast->action == "first_install";
    // Both must match: "announce" needs a notice and a rewrite, "first_install" a rewrite without
    // a notice, and an action not named above neither.
    if (announcing != added || rewriting != rewrote) broken(said + did);
  }
  if (!plain || !session || !owes(plan) || plan.home_read_only) return;
  const auto* owner = plan.owner(*session);
  if (owner == nullptr || owner->damaged) return;
  // Stops that returned above neither count nor reset, so the three need not be consecutive: the
  // first two pass and the third fails.
  if (++stops_owing_ >= 3) {
    broken("three Stops of sessions whose perch can take the notice, and the change from " +
           *epoch_.version + " to " + plan.current_version + " is still owed");
  }
}

void DeliveryModel::judge_remind(const Plan& plan, const std::string& version, const Seen& before,
                                 const Seen& after, bool completed) {
  // Without a session or a forecast, the owner check is skipped.
  judge_new_notices(plan, std::nullopt, before, after, false);
  if (after.notices != before.notices) broken("version-remind committed a notice");
  const bool rewrote = after.sentinel_file != before.sentinel_file;
  // A completed run need not have rewritten anything, as long as the sentinel names the version.
  if (completed && after.sentinel != version) {
    broken("version-remind " + version + " returned and the sentinel names " +
           after.sentinel.value_or("nothing"));
  }
  if (!rewrote) return;
  // A completed run has passed the check above, so a mismatch here comes from a killed one, which
  // may leave the old sentinel or the whole new one.
  if (after.sentinel != version) {
    broken("a killed version-remind " + version + " left " + after.sentinel_text);
  }
  // Reminding of an older version makes the change owed again: 1.0.0 with 1.2.0 current calls for
  // a new notice.
  new_epoch(after.sentinel);
}

}  // namespace model
