// Finding the murl under check and the command that starts it.
//
// The tool is, in this order of preference:
//   1. the path in BIN_EXE_murl, unchanged, when the variable is set (CTest sets it);
//   2. "murl" in the directory of the suite's own executable, or in its parent when that
//      directory is named "deps", provided something exists there.
// Without either the case stops with a report that BIN_EXE_murl is not set, listing the
// executables that the environment does name. A candidate that is not a regular file stops the
// case with "murl binary must be built: command not found: <path> is not a regular file".
//
// When the runner variable (TARGET_<TRIPLE>_RUNNER, e.g. TARGET_X86_64_LINUX_GNU_RUNNER="valgrind
// -q") is set, its value split at every single space goes first: the first piece is the program,
// the others its first arguments, then the tool's path.
#pragma once

#include <filesystem>
#include <optional>

#include "process/command.h"

namespace version_changelog {

// `suite_executable` is the suite's own path (current_executable()), a parameter so that the
// fallback can be checked; none means it is unknown and there is no fallback.
process::Command tool_command(const std::optional<std::filesystem::path>& suite_executable);

// The path of the running executable, when the system tells it.
std::optional<std::filesystem::path> current_executable();

// The runner variable's name for the target this suite was built for.
const char* runner_variable();

}  // namespace version_changelog
