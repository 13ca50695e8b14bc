// murl's command line: `murl hook-idle` (the host's Stop hook) and `murl version-remind <semver>`.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "murl/hook_idle.h"
#include "murl/semver.h"
#include "murl/version_remind.h"

namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> env_path(const char* name) {
  auto value = env(name);
  if (!value) return std::nullopt;
  return std::filesystem::path(std::move(*value));
}

// The version this run reports: the override when it is a semantic version, else the build's.
murl::Semver current_version() {
  if (const auto override_text = env("QOB_OVERRIDE_PKG_VERSION")) {
    if (auto version = murl::parse_semver(*override_text)) return std::move(*version);
  }
  return *murl::parse_semver(MURL_VERSION);
}

// A Stop hook must never break its host: whatever happens, exit 0 and keep standard output
// clean; a diagnostic goes to standard error on one line.
int run_hook_idle() {
  try {
    const auto home = env_path("QOB_HOME");
    if (!home) {
      std::cerr << "murl hook-idle: QOB_HOME is not set; nothing to do\n";
      return 0;
    }
    const murl::HookInputs inputs{
        .payload = murl::read_payload(STDIN_FILENO),
        .home = *home,
        .plugin_root = env_path("CLAUDE_PLUGIN_ROOT"),
        .current_version = current_version(),
        .echo_commune = env("MURL_ECHO_COMMUNE") == "1",
    };
    const auto result = murl::hook_idle(inputs);
    if (!result.diagnostic.empty()) std::cerr << "murl hook-idle: " << result.diagnostic << '\n';
  } catch (const std::exception& error) {
    std::cerr << "murl hook-idle: " << error.what() << '\n';
  } catch (...) {
    std::cerr << "murl hook-idle: unexpected error\n";
  }
  return 0;
}

int run_version_remind(const std::string& version) {
  const auto recorded = murl::version_remind(env_path("QOB_HOME"), version);
  if (recorded) return 0;
  std::cerr << "murl version-remind: " << recorded.error() << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"murl: tells a session once when the murl plugin's version has changed."};
  app.set_version_flag("--version", "murl " MURL_VERSION);
  app.require_subcommand(1);

  auto* hook_idle = app.add_subcommand(
      "hook-idle",
      "Stop hook: reads the host's JSON payload on standard input and, when murl's version "
      "differs from the last one seen, leaves a version-change notice in the spool of the "
      "session's perch. Prints nothing on standard output and always exits 0.");
  hook_idle->allow_extras();  // a newer host may pass more; a hook must not fail on it

  std::string version;
  auto* version_remind = app.add_subcommand(
      "version-remind", "Record VERSION as the last version seen, older versions included.");
  version_remind->add_option("version", version, "A semantic version, e.g. 1.10.9")->required();

  CLI11_PARSE(app, argc, argv);
  if (hook_idle->parsed()) return run_hook_idle();
  return run_version_remind(version);
}
