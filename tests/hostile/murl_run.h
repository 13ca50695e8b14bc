// Running the murl of this build (BIN_EXE_murl, which CTest sets) as its host would, against a
// throw-away home, and looking at what it left behind.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "process/command.h"
#include "process/environment.h"

namespace hostile {

inline constexpr std::string_view kCurrentVersion = "1.10.10";
inline constexpr std::string_view kOldSentinel = R"({"version":"1.10.9"})";
inline constexpr std::string_view kNewSentinel = R"({"version":"1.10.10"})";
inline constexpr std::string_view kSentinelName = "last-seen-version.json";

// The path in BIN_EXE_murl; stops the case when it is not set.
std::string murl_path();

// The environment changes of `murl hook-idle` for `home`, announcing kCurrentVersion with the
// changelog under `plugin_root`; none inherited from the caller changes its path.
std::vector<process::EnvChange> hook_idle_environment(const std::filesystem::path& home,
                                                      const std::filesystem::path& plugin_root);

// `murl hook-idle` with that environment and `payload` on standard input.
process::Command hook_idle_command(const std::filesystem::path& home,
                                   const std::filesystem::path& plugin_root, std::string payload);

// What lies at `path`, to compare before and after: "missing", "directory", "symlink to T",
// "file: <bytes>" or "other".
std::string snapshot(const std::filesystem::path& path);

inline std::string file_snapshot(std::string_view content) {
  return "file: " + std::string(content);
}

}  // namespace hostile
