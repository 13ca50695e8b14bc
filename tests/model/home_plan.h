// What a history knows of the home it is made for, before any run: the perches with their session,
// readiness, place and instance, the current version and the home's permission. Operations are
// generated from it and keep it up to date; it never looks at the real home, so that a shrunk
// history stays a valid one.
#pragma once

#include <string>
#include <vector>

namespace model {

inline constexpr const char* kSessions[] = {"a", "b", "c"};
// The fixture changelog's releases, oldest first.
inline constexpr const char* kVersions[] = {"1.10.5", "1.10.6", "1.10.7",
                                            "1.10.8", "1.10.9", "1.10.10"};

enum class Place { murlery, away, removed };
// What the record's pid names: the instance itself, nothing (it crashed), or a process that is
// not the instance (its pid reused, or pid 1).
enum class Instance { runs, crashed, pid_reused, pid_one };

struct PerchPlan {
  int id = 0;        // stable across renames and moves
  std::string name;  // its directory's name now
  std::string session;
  bool ready = true;
  Place place = Place::murlery;
  Instance instance = Instance::runs;
  bool damaged = false;
};

struct Plan {
  std::vector<PerchPlan> perches;
  std::string current_version = "1.10.10";
  int next_name = 0;
  bool crowded = false;         // many perches of other sessions, so a slowed scan runs out
  bool home_read_only = false;  // only ever when not root: root passes by permissions
  bool as_root = false;
  // A dynamically linked murl (the sanitizer builds) has its loader's calls in every trace, which
  // are not murl's to survive: strace's faults and the power loss are for the static one.
  bool traceable = true;

  // The perches in murlery, which murl can see.
  std::vector<const PerchPlan*> visible() const;
  // A name no perch has had, sorting anywhere among the others.
  std::string fresh_name(bool early);
  // The owner of `session` by the home's rule: of the ready perches in murlery that record it, the
  // first in byte order of names whose instance runs (the very process), else the first.
  const PerchPlan* owner(const std::string& session) const;
  const PerchPlan* find(int id) const;
};

}  // namespace model
