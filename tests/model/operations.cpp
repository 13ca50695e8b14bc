/*
 * Draws the steps of a generated history and ties each one to a precondition on the plan, a change
 * to the plan and the matching act on the real home. rapidcheck hands run the plan as it stood
 * before the step, while apply makes the plan that the next step sees, so the two must describe
 * the same change. Random values are drawn while a step is constructed; apply and run draw
 * nothing, so a replayed step does the same again. Shrinking can drop earlier steps, so
 * preconditions check again what held at construction. Steps on a single perch share
 * PerchOperation, which finds it by id.
 */
#include "operations.h"

#include <algorithm>
#include <ostream>

namespace model {
namespace {

namespace gen = rc::gen;

// The calls where a run is killed or failed: the home's replacements, syncs, opens and writes,
// the lock; each at one of its first few occurrences.
constexpr const char* kCalls[] = {"rename", "unlink",   "fsync", "fdatasync",
                                  "openat", "pwrite64", "flock", "write"};
constexpr const char* kErrors[] = {"EIO", "ENOSPC", "EACCES", "EROFS"};
// Perches of other sessions that a crowded home holds, and how long each of a slowed Stop's
// opens takes: together more than a Stop's budget, so that its scan goes on at the next.
constexpr int kCrowd = 60;
// With 60 crowd perches, one slowed open for each already adds up to 60 * 15 ms = 0.9 s.
constexpr int kSlowOpenMicroseconds = 15000;

// Dereferencing a generator draws a value on the spot, which rapidcheck allows only while it is
// running a property or building a generated value. The helpers here are therefore for
// constructing operations, not for apply or run.
std::string any_session() {
  return *gen::elementOf(std::vector<std::string>(std::begin(kSessions), std::end(kSessions)));
}

// Draws from the ids of removed and moved-out perches too, since those stay in the plan;
// PerchOperation's precondition turns them down later. elementOf needs a list that is not empty,
// which holds because first_plan makes two perches and no operation here erases one.
int any_perch(const Plan& plan) {
  std::vector<int> ids;
  for (const auto& perch : plan.perches) ids.push_back(perch.id);
  return *gen::elementOf(ids);
}

// The id must be in the plan, as the result of the search is dereferenced unchecked; the
// preconditions see to that. It searches by id because ids need not match positions: if shrinking
// drops the step that made perch 2, the plan may hold 0, 1 and 3.
PerchPlan& perch_in(Plan& plan, int id) {
  return *std::find_if(plan.perches.begin(), plan.perches.end(),
                       [id](const PerchPlan& perch) { return perch.id == id; });
}

Fault any_fault(bool kill) {
  Fault fault;
  fault.call = *gen::elementOf(std::vector<std::string>(std::begin(kCalls), std::end(kCalls)));
  // inRange leaves out its upper end, so this is the first to the fourth occurrence.
  fault.when = *gen::inRange(1, 5);
  // An empty error is what makes the fault a kill, so it is filled in only for a call that is to
  // fail.
  if (!kill)
    fault.error = *gen::elementOf(std::vector<std::string>(std::begin(kErrors), std::end(kErrors)));
  return fault;
}

std::ostream& operator<<(std::ostream& os, const Fault& fault) { return os << describe(fault); }

// An operation on one perch, which must still be in murlery (and `allowed`) when it runs.
struct PerchOperation : Operation {
  // Draws the perch while the step is constructed, before the members of a derived operation draw
  // theirs.
  explicit PerchOperation(const Plan& plan) : id(any_perch(plan)) {}
  int id;
  // Runs again whenever a shrunk history is tried, when the perch may be gone or never made. An
  // override in a derived operation must call this one, because change and act use the perch
  // without looking for null.
  void checkPreconditions(const Plan& plan) const override {
    const auto* perch = plan.find(id);
    const bool there = perch != nullptr && perch->place == Place::murlery && allowed(*perch);
    RC_PRE(there);
  }
  virtual bool allowed(const PerchPlan&) const { return true; }
  void apply(Plan& plan) const override { change(perch_in(plan, id), plan); }
  virtual void change(PerchPlan& perch, Plan& plan) const = 0;
  // The perch passed on is in its state before change, so a rename, for example, still finds the
  // directory under the old name.
  void run(const Plan& plan, LiveHome& home) const override { act(*plan.find(id), home); }
  virtual void act(const PerchPlan& perch, LiveHome& home) const = 0;
};

struct Stop : Operation {
  std::string session = any_session();
  void run(const Plan& plan, LiveHome& home) const override {
    home.stop(plan, session, std::nullopt);
  }
  void show(std::ostream& os) const override { os << "Stop of " << session; }
};

struct FaultyStop : Operation {
  std::string session = any_session();
  // The drawn bool chooses between a kill and an errno, so both kinds of fault come up.
  Fault fault = any_fault(*gen::arbitrary<bool>());
  void checkPreconditions(const Plan& plan) const override { RC_PRE(plan.traceable); }
  void run(const Plan& plan, LiveHome& home) const override { home.stop(plan, session, fault); }
  void show(std::ostream& os) const override { os << "Stop of " << session << ", " << fault; }
};

struct SlowStop : Operation {
  std::string session = any_session();
  void checkPreconditions(const Plan& plan) const override {
    // Without the crowd there would be too few opens to use up the budget, and the delay itself is
    // injected by strace.
    RC_PRE(plan.crowded && plan.traceable);
  }
  void run(const Plan& plan, LiveHome& home) const override {
    // A delay applies to each openat, so here the 1 picks out no single call and the empty error
    // does not mean a kill.
    home.stop(plan, session, Fault{"openat", 1, "", kSlowOpenMicroseconds});
  }
  void show(std::ostream& os) const override {
    os << "Stop of " << session << ", each open slowed past the budget";
  }
};

struct PowerLoss : Operation {
  std::string session = any_session();
  // From 0 to 1000, both ends included; show prints it as a percentage, so 375 reads as 37.5%.
  int permille = *gen::inRange(0, 1001);
  int choice = *gen::inRange(0, 3);
  std::uint64_t seed = *gen::arbitrary<std::uint64_t>();
  // Permissions do not survive the rebuilt home.
  void checkPreconditions(const Plan& plan) const override {
    RC_PRE(!plan.home_read_only && plan.traceable);
  }
  void run(const Plan& plan, LiveHome& home) const override {
    home.power_loss(plan, session, permille, choice, seed);
  }
  void show(std::ostream& os) const override {
    os << "Stop of " << session << ", the power lost " << permille / 10.0
       << "% of its calls in, keeping "
       << (choice == 0   ? "all"
           : choice == 1 ? "none"
                         : "a share (seed " + std::to_string(seed) + ")")
       << " of what it had not synced";
  }
};

struct StopsAtOnce : Operation {
  void run(const Plan& plan, LiveHome& home) const override { home.stops_at_once(plan); }
  void show(std::ostream& os) const override { os << "Stops of every session at once"; }
};

struct Remind : Operation {
  std::string version =
      *gen::elementOf(std::vector<std::string>(std::begin(kVersions), std::end(kVersions)));
  // The fault, when there is one, is a kill and never a failing errno: any_fault is called with
  // true.
  std::optional<Fault> fault =
      *gen::arbitrary<bool>() ? std::optional<Fault>(any_fault(true)) : std::nullopt;
  // Only a faulted run needs strace, so a plain one is allowed where tracing is not.
  void checkPreconditions(const Plan& plan) const override { RC_PRE(plan.traceable || !fault); }
  void run(const Plan& plan, LiveHome& home) const override { home.remind(plan, version, fault); }
  void show(std::ostream& os) const override {
    os << "version-remind " << version;
    if (fault) os << ", " << *fault;
  }
};

struct SetCurrent : Operation {
  // Leaves out the first three entries of kVersions, which Remind can still draw.
  std::string version =
      *gen::elementOf(std::vector<std::string>(std::begin(kVersions) + 3, std::end(kVersions)));
  void apply(Plan& plan) const override { plan.current_version = version; }
  // Nothing in the home changes at this step; later runs get the new version through the plan they
  // are handed.
  void run(const Plan&, LiveHome&) const override {}
  void show(std::ostream& os) const override { os << "the current version becomes " << version; }
};

struct MakePerch : Operation {
  // The name comes from a copy because the plan is const here, and so its counter stays as it was
  // until apply. The id is the number of perches so far, which is unused as long as no earlier
  // step has been dropped.
  explicit MakePerch(const Plan& plan)
      : name(Plan(plan).fresh_name(early)), id(static_cast<int>(plan.perches.size())) {}
  std::string session = any_session();
  // Must stay declared before name: members are initialized in order of declaration, whatever the
  // constructor's list says, and fresh_name reads this value.
  bool early = *gen::arbitrary<bool>();
  std::string name;
  int id;
  void checkPreconditions(const Plan& plan) const override {
    // The id was fixed at construction, so a shrunk history can bring a clash. With perches 0, 1
    // and 3 left, the size is 3 and a new perch would be given id 3 again.
    const bool new_id = plan.find(id) == nullptr;
    RC_PRE(new_id);
    // Names of removed and moved-out perches count as taken too, since these are still in the
    // list.
    for (const auto& perch : plan.perches) RC_PRE(perch.name != name);
  }
  void apply(Plan& plan) const override {
    plan.perches.push_back(PerchPlan{id, name, session});
    // Construction advanced only a copy of the plan, so the real counter has to move on here.
    ++plan.next_name;
  }
  void run(const Plan&, LiveHome& home) const override {
    home.make_perch(PerchPlan{id, name, session});
  }
  void show(std::ostream& os) const override {
    os << "a perch " << name << " of session " << session << ", ready, its instance running";
  }
};

struct SetReady : PerchOperation {
  using PerchOperation::PerchOperation;
  bool ready = *gen::arbitrary<bool>();
  void change(PerchPlan& perch, Plan&) const override { perch.ready = ready; }
  void act(const PerchPlan& perch, LiveHome& home) const override { home.set_ready(perch, ready); }
  void show(std::ostream& os) const override {
    os << "perch #" << id << (ready ? " made ready" : " no longer ready");
  }
};

// Unlike Crash, this also takes the perch's readiness away, as an orderly end does.
struct EndSession : PerchOperation {
  using PerchOperation::PerchOperation;
  void change(PerchPlan& perch, Plan&) const override {
    perch.ready = false;
    perch.instance = Instance::crashed;
  }
  void act(const PerchPlan& perch, LiveHome& home) const override {
    // Readiness goes first, so the home never holds a ready perch with a dead instance on the way,
    // which is the state Crash is there to make.
    home.set_ready(perch, false);
    home.crash(perch);
  }
  void show(std::ostream& os) const override { os << "perch #" << id << "'s session ends"; }
};

struct Crash : PerchOperation {
  using PerchOperation::PerchOperation;
  void change(PerchPlan& perch, Plan&) const override { perch.instance = Instance::crashed; }
  void act(const PerchPlan& perch, LiveHome& home) const override { home.crash(perch); }
  void show(std::ostream& os) const override {
    os << "perch #" << id << "'s instance crashes, leaving it ready";
  }
};

struct ReusePid : PerchOperation {
  using PerchOperation::PerchOperation;
  bool pid_one = *gen::arbitrary<bool>();
  void change(PerchPlan& perch, Plan&) const override {
    perch.instance = pid_one ? Instance::pid_one : Instance::pid_reused;
  }
  void act(const PerchPlan& perch, LiveHome& home) const override {
    home.reuse_pid(perch, pid_one);
  }
  void show(std::ostream& os) const override {
    os << "perch #" << id << "'s instance crashes and its pid "
       << (pid_one ? "is 1" : "now belongs to another process");
  }
};

struct Rename : PerchOperation {
  explicit Rename(const Plan& plan) : PerchOperation(plan), to(Plan(plan).fresh_name(early)) {}
  // Declared before to, whose initializer reads it.
  bool early = *gen::arbitrary<bool>();
  std::string to;
  void checkPreconditions(const Plan& plan) const override {
    // The override hides the base check, so it is called by name; without it a removed perch could
    // reach perch_in and act.
    PerchOperation::checkPreconditions(plan);
    for (const auto& perch : plan.perches) RC_PRE(perch.name != to);
  }
  void change(PerchPlan& perch, Plan& plan) const override {
    perch.name = to;
    ++plan.next_name;
  }
  void act(const PerchPlan& perch, LiveHome& home) const override { home.rename(perch, to); }
  void show(std::ostream& os) const override { os << "perch #" << id << " renamed " << to; }
};

struct MoveOut : PerchOperation {
  using PerchOperation::PerchOperation;
  // The perch stays in the plan with its instance unchanged, but its place now bars further perch
  // operations on it.
  void change(PerchPlan& perch, Plan&) const override { perch.place = Place::away; }
  void act(const PerchPlan& perch, LiveHome& home) const override { home.move_out(perch); }
  void show(std::ostream& os) const override { os << "perch #" << id << " moved out of the home"; }
};

struct Remove : PerchOperation {
  using PerchOperation::PerchOperation;
  // The entry is kept rather than erased, so its id and name are not given out again.
  void change(PerchPlan& perch, Plan&) const override {
    perch.place = Place::removed;
    perch.instance = Instance::crashed;
  }
  void act(const PerchPlan& perch, LiveHome& home) const override { home.remove(perch); }
  void show(std::ostream& os) const override { os << "perch #" << id << " removed"; }
};

struct Damage : PerchOperation {
  using PerchOperation::PerchOperation;
  // Lets a spool be damaged once; the perch can still be renamed, crashed or removed afterwards.
  bool allowed(const PerchPlan& perch) const override { return !perch.damaged; }
  void change(PerchPlan& perch, Plan&) const override { perch.damaged = true; }
  void act(const PerchPlan& perch, LiveHome& home) const override { home.damage(perch); }
  void show(std::ostream& os) const override {
    os << "perch #" << id << "'s spool damaged (header kept, first page garbled)";
  }
};

struct Crowd : Operation {
  // No operation clears the flag, so a history has one crowd at most, and SlowStop becomes
  // possible after it.
  void checkPreconditions(const Plan& plan) const override { RC_PRE(!plan.crowded); }
  void apply(Plan& plan) const override { plan.crowded = true; }
  void run(const Plan&, LiveHome& home) const override { home.crowd(kCrowd); }
  void show(std::ostream& os) const override { os << kCrowd << " perches of other sessions added"; }
};

// Only where permissions hold: root passes by them.
struct TakeWrite : Operation {
  void checkPreconditions(const Plan& plan) const override {
    RC_PRE(!plan.as_root && !plan.home_read_only);
  }
  void apply(Plan& plan) const override { plan.home_read_only = true; }
  void run(const Plan&, LiveHome& home) const override { home.set_read_only(true); }
  void show(std::ostream& os) const override { os << "the home made read-only"; }
};

struct GiveWrite : Operation {
  void checkPreconditions(const Plan& plan) const override { RC_PRE(plan.home_read_only); }
  void apply(Plan& plan) const override { plan.home_read_only = false; }
  void run(const Plan&, LiveHome& home) const override { home.set_read_only(false); }
  void show(std::ostream& os) const override { os << "the home writable again"; }
};

}  // namespace

Plan first_plan(bool as_root, bool traceable) {
  Plan plan;
  plan.as_root = as_root;
  plan.traceable = traceable;
  // Gives session a perch 0 and session b perch 1. Here fresh_name works on the plan itself rather
  // than a copy, so no separate step of the counter is needed.
  for (const auto* session : {"a", "b"}) {
    const auto id = static_cast<int>(plan.perches.size());
    plan.perches.push_back(PerchPlan{id, plan.fresh_name(false), session});
  }
  return plan;
}

// Of the 23 entries four are Stop and two FaultyStop, which sets their weight before preconditions
// rule any out. The plan goes to the constructors that take one, such as MakePerch and the perch
// operations; the others are default-constructed.
rc::Gen<std::shared_ptr<const Operation>> next_operation(const Plan& plan) {
  // Stops come most often, as in a home's life; the rest change what the next Stops meet.
  return rc::state::gen::execOneOfWithArgs<Stop, Stop, Stop, Stop, FaultyStop, FaultyStop, SlowStop,
                                           PowerLoss, StopsAtOnce, Remind, SetCurrent, MakePerch,
                                           SetReady, EndSession, Crash, ReusePid, Rename, MoveOut,
                                           Remove, Damage, Crowd, TakeWrite, GiveWrite>()(plan);
}

}  // namespace model
