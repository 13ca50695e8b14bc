// The order --shuffle runs the cases in. A seed gives the same order on every run, build and
// machine (the C++ standard fixes std::mt19937_64's output bit for bit, and the shuffle draws from
// it by plain arithmetic), so the order of a run that failed can be replayed with --shuffle-seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace caserun {

// Puts `items` in the order `seed` gives (a Fisher-Yates shuffle).
void shuffle_in_place(std::span<std::size_t> items, std::uint64_t seed);

// A seed for a run that asked for --shuffle without one.
std::uint64_t fresh_seed();

}  // namespace caserun
