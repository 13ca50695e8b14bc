/*
 * Replays a recorded run up to every point and builds the homes a power loss there could leave.
 * The point from which each change can no longer be lost is worked out once; at a given point, the
 * changes made but not yet certain are kept or dropped in chosen combinations. Each combination is
 * applied, in recorded order, to a fresh copy of the starting tree and handed to the visitor. One
 * generator, seeded once, serves all points, so the same run and sampling repeat the same states.
 */
#include "power_loss_states.h"

#include <algorithm>
#include <limits>
#include <random>
#include <unordered_set>

namespace hostile {
namespace {

constexpr auto kNever = std::numeric_limits<std::size_t>::max();

// For each call, the first point at which it is certain: after a sync of each node it changes
// (kNever for one that never is; a sync itself changes nothing).
std::vector<std::size_t> certain_from(const RecordedRun& run) {
  std::vector<std::size_t> certain(run.calls.size(), 0);
  for (std::size_t i = 0; i < run.calls.size(); ++i) {
    const auto* change = std::get_if<Change>(&run.calls[i].effect);
    if (!change) continue;
    for (const auto node : carriers(*change)) {
      std::size_t synced = kNever;
      for (std::size_t j = i + 1; j < run.calls.size() && synced == kNever; ++j) {
        const auto* sync = std::get_if<Sync>(&run.calls[j].effect);
        // Points count calls made, so the sync at index j has returned from point j + 1 on: a
        // write at index 1 synced at index 3 is certain from point 4.
        if (sync && sync->node == node) synced = j + 1;
      }
      // The latest of the nodes' syncs decides, and one node never synced leaves the change at
      // kNever.
      certain[i] = std::max(certain[i], synced);
    }
  }
  return certain;
}

// Which of `count` uncertain changes each built state keeps, one bit each.
std::vector<std::vector<bool>> subsets(std::size_t count, const Sampling& sampling,
                                       std::mt19937_64& random) {
  std::vector<std::vector<bool>> kept;
  if (count <= sampling.every_subset_up_to) {
    // With count 0 the single mask 0 gives one empty subset, so a point with nothing uncertain
    // still builds a state.
    for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << count); ++mask) {
      auto& subset = kept.emplace_back(count);
      for (std::size_t bit = 0; bit < count; ++bit) subset[bit] = (mask >> bit) & 1U;
    }
    return kept;
  }
  kept.emplace_back(count, true);
  kept.emplace_back(count, false);
  std::bernoulli_distribution coin;
  for (std::size_t i = 0; i < sampling.drawn; ++i) {
    auto& subset = kept.emplace_back(count);
    for (std::size_t bit = 0; bit < count; ++bit) subset[bit] = coin(random);
  }
  return kept;
}

}  // namespace

StateCount for_each_power_loss_state(
    const RecordedRun& run, const Sampling& sampling,
    const std::function<void(const PowerLossState&, bool distinct)>& visit) {
  const auto certain = certain_from(run);
  std::mt19937_64 random(sampling.seed);
  std::unordered_set<std::string> seen;
  StateCount count;
  for (std::size_t point = 0; point <= run.calls.size(); ++point) {
    std::vector<std::size_t> uncertain;
    for (std::size_t i = 0; i < point; ++i) {
      if (std::holds_alternative<Change>(run.calls[i].effect) && certain[i] > point) {
        uncertain.push_back(i);
      }
    }
    for (const auto& kept : subsets(uncertain.size(), sampling, random)) {
      PowerLossState state{point, {}, run.before};
      for (std::size_t i = 0, next = 0; i < point; ++i) {
        const auto* change = std::get_if<Change>(&run.calls[i].effect);
        if (!change) continue;
        // The index moves on only at an uncertain change, which keeps the bits of `kept` in step
        // with `uncertain`.
        if (next < uncertain.size() && uncertain[next] == i && !kept[next++]) {
          state.lost.push_back(i);
        } else {
          apply(state.tree, *change);
        }
      }
      ++count.built;
      const bool distinct = seen.insert(describe_reachable(state.tree)).second;
      count.distinct += distinct ? 1 : 0;
      visit(state, distinct);
    }
  }
  return count;
}

}  // namespace hostile
