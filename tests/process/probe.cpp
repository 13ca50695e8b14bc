#include "probe.h"

#include <filesystem>
#include <utility>

namespace process_checks {

process::Command probe(std::string mode) {
  static const std::string path =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "process_probe").string();
  process::Command command(path);
  command.arg(std::move(mode));
  return command;
}

}  // namespace process_checks
