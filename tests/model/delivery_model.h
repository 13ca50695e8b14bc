// The reference model of what the home owes and holds: the sentinel's writes, whether each was
// announced, and the notices in each perch's spool. It judges every run against what the run
// found and left, and learns from a run whose end it cannot foretell (killed, failed, run with
// others) only what the invariants allow.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "home_plan.h"

namespace model {

// What a look at the real home found.
struct Seen {
  std::optional<std::string> sentinel;  // the version it names, none when there is no usable one
  std::string sentinel_text;            // its bytes, "" when missing
  std::string sentinel_file;            // its bytes and inode: a replacement changes it
  std::map<int, long> notices;          // perch id: version-change rows readable in its spool
  // Rows in the crowd's perches: a delivery whose perch was removed follows its directory's
  // identity, and a new perch may have been given the same inode.
  long crowd_notices = 0;
  bool record = false;  // a delivery record is there
};

// What `murl status` said the next Stop would do.
struct Forecast {
  std::string action;
  bool steps = false;  // it names releases to announce (none when the notice is committed)
  std::string text;
};

enum class RunKind {
  plain,      // a Stop alone, nothing injected: the model foretells it
  uncertain,  // killed, failed, slowed or run with others: judged by the invariants only
};

// Whether `a` is an older semantic version than `b` (X.Y.Z only, as the histories use).
bool older(const std::string& a, const std::string& b);

class DeliveryModel {
 public:
  explicit DeliveryModel(std::optional<std::string> sentinel) : epoch_{std::move(sentinel)} {}

  // A Stop of `session` (none for several at once) ran on the home `plan` describes. Fails the
  // history, with what went wrong, when the run broke an invariant.
  void judge_stop(const Plan& plan, const std::optional<std::string>& session, const Seen& before,
                  const Seen& after, RunKind kind, const std::optional<Forecast>& forecast);
  void judge_remind(const Plan& plan, const std::string& version, const Seen& before,
                    const Seen& after, bool completed);
  // The perch a pending delivery names, whose record does not say its notice is committed, left
  // murlery or had its spool damaged, with the notice it may hold: the next Stop gives it again,
  // as it must. A notice whose record says it is committed counts as given whatever follows.
  void recorded_notice_lost() { epoch_.announced = false; }
  // The sentinel's write is owed a notice that has not been given.
  bool owes(const Plan& plan) const;

 private:
  struct Epoch {
    std::optional<std::string> version;
    bool announced = false;
  };
  // Whether the step added a notice; fails the history where that notice breaks an invariant.
  bool judge_new_notices(const Plan& plan, const std::optional<std::string>& session,
                         const Seen& before, const Seen& after, bool foretold);
  void new_epoch(std::optional<std::string> version);

  Epoch epoch_;
  int stops_owing_ = 0;  // plain Stops with nothing in the way that left the change owed
};

}  // namespace model
