// The operations a home's life is made of, as generated steps of a history: each changes the plan,
// does the same to the real home, and has murl's runs judged by the reference model.
#pragma once

#include <rapidcheck.h>
#include <rapidcheck/state.h>

#include <memory>

#include "home_plan.h"
#include "live_home.h"

namespace model {

using Operation = rc::state::Command<Plan, LiveHome>;

// The home every history starts from: sessions a and b, each in a ready perch whose instance
// runs, and a sentinel one release behind the current version.
Plan first_plan(bool as_root, bool traceable);

// The next step of a history made for `plan`.
rc::Gen<std::shared_ptr<const Operation>> next_operation(const Plan& plan);

}  // namespace model
