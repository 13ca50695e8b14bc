// EnvGuard: points QOB_HOME, CLAUDE_PLUGIN_ROOT and QOB_OVERRIDE_PKG_VERSION at a case's
// sandbox for the life of the case and puts back the values they had before. Hold ENV_LOCK
// while one exists.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace version_changelog {

class EnvGuard {
 public:
  // Saves the three variables' raw values (absent when unset), then sets QOB_HOME and
  // CLAUDE_PLUGIN_ROOT and sets QOB_OVERRIDE_PKG_VERSION, or removes it when there is no
  // override. A variable the system refuses to change stops the case, naming the variable, the
  // value and the reason; the variables changed before it are not restored.
  EnvGuard(const std::filesystem::path& home, const std::filesystem::path& plugin_root,
           std::optional<std::string_view> override_version);

  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

  // Sets each variable back to its saved value, or removes it where there was none, whatever it
  // holds now. A refused change stops the case, unless the case is already stopping: then it is
  // reported on the case's error stream.
  ~EnvGuard() noexcept(false);

 private:
  static constexpr std::array<const char*, 3> kNames = {"QOB_HOME", "CLAUDE_PLUGIN_ROOT",
                                                        "QOB_OVERRIDE_PKG_VERSION"};

  std::array<std::optional<std::string>, 3> saved_;
  int exceptions_at_install_;
};

}  // namespace version_changelog
