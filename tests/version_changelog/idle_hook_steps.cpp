/*
 * Prepares a home directory for the idle hook, runs the hook on it and lists the perch directories
 * found there. Both run overloads end in run_or_stop, the one taking a path by way of the one
 * taking a command, so deadline, output cap and failure note are the same whichever a case calls.
 */
#include "version_changelog/idle_hook_steps.h"

#include <system_error>
#include <utility>

#include "version_changelog/changelog_fixture.h"
#include "version_changelog/invocation.h"
#include "version_changelog/perch_fixture.h"
#include "version_changelog/sentinel_file.h"

namespace version_changelog {

void lay_out_perch_and_sentinel(const std::filesystem::path& home, std::string_view murl_id,
                                std::string_view sentinel_version) {
  make_perch(home, murl_id);
  write_changelog(home);
  write_sentinel(home, sentinel_version);
}

process::RunOutput run_idle_hook(process::Command command, std::string_view payload) {
  command.payload(std::string(payload));
  return run_or_stop(command, kHookIdleLabel);
}

process::RunOutput run_idle_hook(const std::filesystem::path& home, std::string_view payload) {
  return run_idle_hook(hook_idle_command(home, kCurrentVersion), payload);
}

std::vector<std::filesystem::path> perch_directories(const std::filesystem::path& home) {
  std::vector<std::filesystem::path> directories;
  std::error_code error;
  std::filesystem::directory_iterator entries(home / "murlery", error);
  if (error) return directories;
  // The error_code forms keep a failing listing from throwing; paths collected before a failed
  // increment are still returned.
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (error) break;
    std::error_code type_error;
    if (!entries->is_directory(type_error)) continue;
    directories.push_back(entries->path());
  }
  return directories;
}

}  // namespace version_changelog
