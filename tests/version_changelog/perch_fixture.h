// Perches laid out before a run: home/murlery/<id>/ with an empty `ready` file and an `info.json`
// record, written compactly with its members in this order: murl_id, started (a fixed time),
// pid and parent_pid (both this process's id, which lives as long as the tool's run), mode,
// session_id, state, project_history ([]). Each call stops the case on any error.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace version_changelog {

// A plain perch: mode "listen", session "test-session", state "listener".
void make_perch(const std::filesystem::path& home, std::string_view murl_id);

// The live perch (mode and state "live", session "test-session-live"), complete before its
// psyche perch psyche_id(live_id) (mode and state "psyche", session "test-session-psyche").
void make_live_and_psyche_perches(const std::filesystem::path& home, std::string_view live_id);

// The live id followed by "-psyche".
std::string psyche_id(std::string_view live_id);

}  // namespace version_changelog
