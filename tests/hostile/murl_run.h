// Running the murl of this build (BIN_EXE_murl, which CTest sets) as its host would, against a
// throw-away home, and looking at what it left behind.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "process/child.h"
#include "process/command.h"
#include "process/environment.h"

namespace hostile {

inline constexpr std::string_view kCurrentVersion = "1.10.10";
inline constexpr std::string_view kOldVersion = "1.10.9";
inline constexpr std::string_view kOldSentinel = R"({"version":"1.10.9"})";
inline constexpr std::string_view kNewSentinel = R"({"version":"1.10.10"})";
inline constexpr std::string_view kSentinelName = "last-seen-version.json";

// murl promises to end every run within 2 s of its start, whatever else holds its files. The
// bound is far above that, so that a loaded machine (sanitizers, fifty runs at once) never trips
// it, and far below what a run that waits without limit, or queues behind others, takes.
inline constexpr std::chrono::milliseconds kRunBound{10000};
// A run still going after this is killed, so that a murl that hangs fails the check instead of
// stalling it.
inline constexpr std::chrono::seconds kHangBound{20};

// The path in BIN_EXE_murl; stops the case when it is not set.
std::string murl_path();

// Whether `program` is linked dynamically (the sanitizer builds): its loader's and runtime's
// calls at start are then in any trace of it, which are not murl's to survive. The checks that
// trace murl's calls hold the static murl that users run.
bool is_dynamically_linked(const std::filesystem::path& program);

// strace, to be put in front of a program, with its inject= `fault` at `call` (e.g.
// "signal=KILL:when=3", "error=ENOSPC:when=3", "delay_enter=1500").
std::vector<std::string> strace_injecting(const std::string& call, std::string_view fault);

// The built murl behind strace_injecting(call, fault).
std::vector<std::string> murl_faulted_at(const std::string& call, std::string_view fault);

// The built murl behind strace, killed by SIGKILL where strace's inject= says: at `call`, and
// `when` its `:when=` (e.g. ":when=2"), or empty for every call.
std::vector<std::string> murl_killed_at(const std::string& call, std::string_view when);

// `murl hook-idle` for `home` as a host starts it (test_support/idle_hook.h), announcing
// kCurrentVersion with the changelog under `plugin_root`, with `payload` on standard input,
// killed if it is still running after kHangBound. `murl`, when given, is the command line that
// runs murl in place of the built murl's path (e.g. one that drops root first).
process::Command hook_idle_command(const std::filesystem::path& home,
                                   const std::filesystem::path& plugin_root, std::string payload,
                                   const std::vector<std::string>& murl = {});

// Runs `command` and checks what murl promises its host of every run: exit status 0, nothing on
// standard output, the end within kRunBound, and a standard error free of raw control bytes
// (each diagnostic one line). `label` names the run in the failure.
process::RunOutput run_as_host(const process::Command& command, const std::string& label);

// A started `murl hook-idle` with `payload` already written and its standard input closed.
struct StartedMurl {
  process::Child child;
  process::ChildStreams streams;
};
StartedMurl start_hook_idle(const std::filesystem::path& home, std::string_view payload);

// Waits for the run and gives its status with what it wrote on standard output.
std::pair<process::ExitStatus, std::string> finish(StartedMurl& started);

// What lies at `path`, to compare before and after: "missing", "directory", "symlink to T",
// "file: <bytes>" or "other".
std::string snapshot(const std::filesystem::path& path);

inline std::string file_snapshot(std::string_view content) {
  return "file: " + std::string(content);
}

// The names in `directory` that start with `prefix`.
std::vector<std::string> names_starting_with(const std::filesystem::path& directory,
                                             std::string_view prefix);

}  // namespace hostile
