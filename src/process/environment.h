// The environment a child starts with: this process's own, with a run's changes applied.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace process {

// A variable's name and its new value, or no value to remove it.
using EnvChange = std::pair<std::string, std::optional<std::string>>;

// The entries ("NAME=value") of this process's environment as it is now. The caller must keep
// other threads from changing the environment meanwhile.
std::vector<std::string> current_environment();

// `entries` with `changes` applied in order, so that for one variable the last change wins:
// a setting replaces every entry of that name, a removal drops them all.
std::vector<std::string> apply_changes(std::vector<std::string> entries,
                                       std::span<const EnvChange> changes);

}  // namespace process
