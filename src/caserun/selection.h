// Which cases a run takes, given the filters, the skips and what to do with ignored cases.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "caserun/case.h"
#include "caserun/options.h"

namespace caserun {

struct Selection {
  std::vector<Case> selected;  // in the order given; ignored ones included unless run alone
  std::size_t filtered_out = 0;
};

// A case is selected when it matches a filter (any, or there are none), matches no skip, and,
// when ignored cases run alone, is one of them.
Selection select_cases(std::span<const Case> cases, const Options& options);

// Whether a selected case runs, or is only reported as ignored.
bool runs(const Case& entry, IgnoredCases ignored);

}  // namespace caserun
