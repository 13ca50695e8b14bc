#include "murl_run.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "caserun/check.h"

namespace hostile {

std::string murl_path() {
  const char* path = std::getenv("BIN_EXE_murl");
  CHECK_MSG(path != nullptr && *path != '\0',
            "BIN_EXE_murl is not set: run through CTest, or set it to the murl to check");
  return path;
}

std::vector<process::EnvChange> hook_idle_environment(const std::filesystem::path& home,
                                                      const std::filesystem::path& plugin_root) {
  return {{"QOB_HOME", home.string()},
          {"HOME", home.string()},
          {"CLAUDE_PLUGIN_ROOT", plugin_root.string()},
          {"QOB_OVERRIDE_PKG_VERSION", std::string(kCurrentVersion)},
          {"MURL_ECHO_COMMUNE", std::nullopt}};
}

process::Command hook_idle_command(const std::filesystem::path& home,
                                   const std::filesystem::path& plugin_root, std::string payload) {
  process::Command command(murl_path());
  command.arg("hook-idle").payload(std::move(payload));
  for (auto& [name, value] : hook_idle_environment(home, plugin_root)) {
    if (value) {
      command.env(name, *value);
    } else {
      command.env_remove(name);
    }
  }
  return command;
}

std::string snapshot(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return "missing";
  if (status.type() == std::filesystem::file_type::directory) return "directory";
  if (status.type() == std::filesystem::file_type::symlink) {
    return "symlink to " + std::filesystem::read_symlink(path, error).string();
  }
  if (status.type() != std::filesystem::file_type::regular) return "other";
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return file_snapshot(content.str());
}

}  // namespace hostile
