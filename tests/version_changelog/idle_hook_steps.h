// Values and steps shared by the idle-hook cases, so that each case reads as its judgements.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "process/command.h"

namespace version_changelog {

// The version murl is told it runs as, and the one a sentinel one step behind records.
inline constexpr std::string_view kCurrentVersion = "1.10.10";
inline constexpr std::string_view kPreviousVersion = "1.10.9";

// The perch whose info.json records the session of kSessionPayload.
inline constexpr std::string_view kPerchId = "test-murl";

// Stop-hook payloads, sent as these exact bytes with no line end.
inline constexpr std::string_view kSessionPayload = R"({"session_id":"test-session"})";
inline constexpr std::string_view kEmptyPayload = "{}";
inline constexpr std::string_view kStopHookActivePayload =
    R"({"session_id":"test-session","stop_hook_active":true})";
inline constexpr std::string_view kLiveSessionPayload = R"({"session_id":"test-session-live"})";

// make_perch(murl_id), write_changelog and write_sentinel(sentinel_version), all in `home`.
void lay_out_perch_and_sentinel(const std::filesystem::path& home, std::string_view murl_id,
                                std::string_view sentinel_version);

// Runs `command` with the payload on standard input; stops the case when it cannot run.
process::RunOutput run_idle_hook(process::Command command, std::string_view payload);

// hook_idle_command(home, kCurrentVersion) run with the payload.
process::RunOutput run_idle_hook(const std::filesystem::path& home, std::string_view payload);

// The directories under home/murlery in listing order; entries that cannot be read and entries
// that are no directories are left out, and a murlery that cannot be listed gives none.
std::vector<std::filesystem::path> perch_directories(const std::filesystem::path& home);

}  // namespace version_changelog
