#include "version_changelog/invocation.h"

#include <string>

#include "caserun/check.h"
#include "version_changelog/tool_lookup.h"
#include "version_changelog/tool_timeout.h"

namespace version_changelog {

process::Command hook_idle_command(const std::filesystem::path& home,
                                   std::string_view override_version) {
  process::Command command = tool_command(current_executable());
  command.arg("hook-idle")
      .env("QOB_HOME", home.native())
      .env("CLAUDE_PLUGIN_ROOT", home.native())
      .env("HOME", home.native())
      .env("USERPROFILE", home.native())
      .env("QOB_OVERRIDE_PKG_VERSION", std::string(override_version))
      .env("QOB_TRAMPOLINE_GUARD", "1")
      .env_remove("MURL_ECHO_COMMUNE")
      .env_remove("MURL_SESSION_ID")
      .env_remove("MURL_HANDOFF_CHILD")
      .env_remove("MURL_SKIP_RESUME");
  return command;
}

process::Command version_remind_command(const std::filesystem::path& home) {
  process::Command command = tool_command(current_executable());
  command.arg("version-remind")
      .env("QOB_HOME", home.native())
      .env("HOME", home.native())
      .env("USERPROFILE", home.native())
      .env("QOB_TRAMPOLINE_GUARD", "1");
  return command;
}

process::RunOutput run_or_stop(const process::Command& command, std::string_view label) {
  const std::chrono::seconds timeout = tool_timeout();
  process::Command bounded = command;
  bounded.env_remove(kToolTimeoutVariable).deadline(timeout);
  process::RunOutput output = caserun::require_ok(bounded.run(), label);
  if (output.overrun) caserun::fail(overrun_report(label, command, output, timeout));
  return output;
}

}  // namespace version_changelog
