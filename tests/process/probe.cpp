/*
 * Builds commands for process_probe, looked up once beside the running executable through
 * /proc/self/exe, so the working directory does not matter.
 */
#include "probe.h"

#include <filesystem>
#include <utility>

namespace process_checks {

const std::string& probe_path() {
  static const std::string path =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "process_probe").string();
  return path;
}

process::Command probe(std::string mode) {
  process::Command command(probe_path());
  command.arg(std::move(mode));
  return command;
}

}  // namespace process_checks
