// The faults murl_faulty can inject, each named by the value of MURL_FAULT. A fault is a small
// function that runs murl's real behaviour (FaultyRun::run_real) and acts before or after it, or
// takes its place; none copies murl's logic.
#pragma once

#include <string_view>

#include "selfcheck/faulty_run.h"

namespace selfcheck {

struct Fault {
  std::string_view name;
  void (*inject)(FaultyRun& run);
};

// The fault of that name, or none.
const Fault* find_fault(std::string_view name);

}  // namespace selfcheck
