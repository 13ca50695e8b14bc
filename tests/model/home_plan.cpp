/*
 * Answers questions about the planned perches by scanning the plan's own list, and makes directory
 * names from a counter that only grows.
 */
#include "home_plan.h"

namespace model {

// The pointers go into `perches`, so adding or erasing a perch can leave them dangling.
std::vector<const PerchPlan*> Plan::visible() const {
  std::vector<const PerchPlan*> found;
  for (const auto& perch : perches) {
    if (perch.place == Place::murlery) found.push_back(&perch);
  }
  return found;
}

std::string Plan::fresh_name(bool early) {
  // Byte order decides the owner among claimants: "e…" sorts before "p…", which sorts before "r…".
  return (early ? "e" : "p") + std::to_string(100 + next_name++);
}

// With ready p100 crashed and p101 running on one session, p101 wins; once p101 crashes too, p100
// does. Null when none qualifies.
const PerchPlan* Plan::owner(const std::string& session) const {
  const PerchPlan* first = nullptr;
  const PerchPlan* first_running = nullptr;
  for (const auto* perch : visible()) {
    if (!perch->ready || perch->session != session) continue;
    if (first == nullptr || perch->name < first->name) first = perch;
    if (perch->instance == Instance::runs &&
        (first_running == nullptr || perch->name < first_running->name)) {
      first_running = perch;
    }
  }
  return first_running != nullptr ? first_running : first;
}

const PerchPlan* Plan::find(int id) const {
  for (const auto& perch : perches) {
    if (perch.id == id) return &perch;
  }
  return nullptr;
}

}  // namespace model
