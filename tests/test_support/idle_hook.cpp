/*
 * Prepares a hook-idle run without starting it. The environment is kept as a list of changes,
 * where an entry with a value sets a variable and one without a value removes it. The invocation
 * adds its argument to the command it was given and then applies that list in order.
 */
#include "test_support/idle_hook.h"

#include <string>
#include <utility>

namespace test_support {

std::vector<process::EnvChange> hook_idle_environment(const std::filesystem::path& home,
                                                      const std::filesystem::path& plugin_root,
                                                      std::string_view override_version) {
  return {{"QOB_HOME", home.native()},
          {"CLAUDE_PLUGIN_ROOT", plugin_root.native()},
          {"HOME", home.native()},
          {"USERPROFILE", home.native()},
          {"QOB_OVERRIDE_PKG_VERSION", std::string(override_version)},
          {"QOB_TRAMPOLINE_GUARD", "1"},
          {"MURL_ECHO_COMMUNE", std::nullopt},
          {"MURL_SESSION_ID", std::nullopt},
          {"MURL_HANDOFF_CHILD", std::nullopt},
          {"MURL_SKIP_RESUME", std::nullopt}};
}

process::Command hook_idle_invocation(process::Command command, const std::filesystem::path& home,
                                      const std::filesystem::path& plugin_root,
                                      std::string_view override_version) {
  // Goes after the arguments already present, so a runner keeps the tool's path ahead of it.
  command.arg("hook-idle");
  // The returned list lives until the loop ends, so its strings can be moved out.
  for (auto& [name, value] : hook_idle_environment(home, plugin_root, override_version)) {
    if (value) {
      command.env(std::move(name), std::move(*value));
    } else {
      command.env_remove(std::move(name));
    }
  }
  return command;
}

}  // namespace test_support
