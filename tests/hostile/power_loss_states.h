// The states a power loss can leave a home in while a recorded run goes on, under this model of
// what a file system keeps: a change is certain to be on disk once a sync of each node it changes
// (its file, for bytes; its directories, for names) has returned after it; every change not yet
// certain may have reached the disk or not, independently of the others.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "file_tree.h"
#include "recorded_run.h"

namespace hostile {

struct PowerLossState {
  std::size_t point = 0;          // how many of the run's calls were made before the power went
  std::vector<std::size_t> lost;  // of those, the changes the disk did not keep
  FileTree tree;                  // the home as it is found
};

// At each point, every subset of the uncertain changes while there are few of them, else this
// many drawn at random (besides keeping all and keeping none).
struct Sampling {
  std::size_t every_subset_up_to = 6;
  std::size_t drawn = 64;
  std::uint64_t seed = 0;
};

struct StateCount {
  std::size_t built = 0;
  std::size_t distinct = 0;  // homes unlike every one built before
};

// Builds the states at every point of `run`, from before its first call to after its last, and
// gives each to `visit`, saying whether its home is unlike every one given before.
StateCount for_each_power_loss_state(
    const RecordedRun& run, const Sampling& sampling,
    const std::function<void(const PowerLossState&, bool distinct)>& visit);

}  // namespace hostile
