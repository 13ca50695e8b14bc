// The child that the process runner's checks start: process_probe, built next to them.
#pragma once

#include <string>

#include "process/command.h"

namespace process_checks {

// The path of process_probe.
const std::string& probe_path();

// A command that runs process_probe in `mode` (see process_probe.cpp); arguments may follow.
process::Command probe(std::string mode);

}  // namespace process_checks
