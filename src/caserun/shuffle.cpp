#include "caserun/shuffle.h"

#include <random>
#include <utility>

namespace caserun {

void shuffle_in_place(std::span<std::size_t> items, std::uint64_t seed) {
  // Not std::shuffle: how it draws from the engine is left to each standard library, and a seed
  // must give the same order whichever one built the runner.
  std::mt19937_64 engine(seed);
  for (std::size_t last = items.size(); last > 1; --last) {
    const std::size_t chosen = engine() % last;
    std::swap(items[last - 1], items[chosen]);
  }
}

std::uint64_t fresh_seed() {
  std::random_device device;
  return (std::uint64_t{device()} << 32U) | device();
}

}  // namespace caserun
