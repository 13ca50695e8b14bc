// The two invocations of murl that the cases run, and the run step they share.
#pragma once

#include <filesystem>
#include <string_view>

#include "process/command.h"

namespace version_changelog {

// `murl hook-idle`, not yet started and without a payload. On top of the inherited environment
// the child gets QOB_HOME, CLAUDE_PLUGIN_ROOT, HOME and USERPROFILE set to `home`,
// QOB_OVERRIDE_PKG_VERSION to `override_version` and QOB_TRAMPOLINE_GUARD to "1", and loses
// MURL_ECHO_COMMUNE, MURL_SESSION_ID, MURL_HANDOFF_CHILD and MURL_SKIP_RESUME, so that none the
// suite was started with changes the tool's path. Stops the case when murl cannot be found.
process::Command hook_idle_command(const std::filesystem::path& home,
                                   std::string_view override_version);

// `murl version-remind`, to which a case adds its own arguments. The child gets QOB_HOME, HOME
// and USERPROFILE set to `home` and QOB_TRAMPOLINE_GUARD to "1" and otherwise inherits the
// environment unchanged. Stops the case when murl cannot be found.
process::Command version_remind_command(const std::filesystem::path& home);

inline constexpr std::string_view kHookIdleLabel = "murl hook-idle subprocess";
inline constexpr std::string_view kVersionRemindLabel = "murl version-remind subprocess";

// Runs `command` without VERSION_CHANGELOG_TOOL_TIMEOUT in the tool's environment and bounded by
// the deadline that variable gives (tool_timeout.h), and gives the run's output. The case stops
// with "<label>: <why it could not start or be waited for>", or, when the deadline cut the run
// short, with overrun_report; the tool and whatever it left behind have been ended by then.
process::RunOutput run_or_stop(const process::Command& command, std::string_view label);

}  // namespace version_changelog
