// `murl hook-idle` as the checks start it: the environment a host's Stop hook gives it, on top of
// what the checks themselves inherited.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "process/command.h"
#include "process/environment.h"

namespace test_support {

// In this order: QOB_HOME set to `home`, CLAUDE_PLUGIN_ROOT to `plugin_root`, HOME and
// USERPROFILE to `home`, QOB_OVERRIDE_PKG_VERSION to `override_version`, QOB_TRAMPOLINE_GUARD to
// "1"; MURL_ECHO_COMMUNE, MURL_SESSION_ID, MURL_HANDOFF_CHILD and MURL_SKIP_RESUME removed, so
// that none the checks were started with changes the tool's path.
std::vector<process::EnvChange> hook_idle_environment(const std::filesystem::path& home,
                                                      const std::filesystem::path& plugin_root,
                                                      std::string_view override_version);

// `command` (the tool, or a runner in front of it) given "hook-idle" and those changes, not yet
// started and without a payload.
process::Command hook_idle_invocation(process::Command command, const std::filesystem::path& home,
                                      const std::filesystem::path& plugin_root,
                                      std::string_view override_version);

}  // namespace test_support
