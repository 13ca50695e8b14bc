// FaultyRun: one run of murl's own command line inside the stand-in murl_faulty, with its
// standard output, standard error and exit code held back, so that a fault can act before the
// real behaviour, change what it left behind, or take its place.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace selfcheck {

class FaultyRun {
 public:
  // `arguments` is the stand-in's argv, its own name first; it must outlive the run.
  explicit FaultyRun(std::span<char*> arguments);

  // Runs murl's command line once with these arguments and this process's standard input and
  // environment; its output and exit code replace what the run held.
  void run_real();

  // Writes standard_output and standard_error to this process's own streams, as the stand-in does
  // when it ends.
  void hand_on() const;

  // What the next run_real() reads on standard input, in place of this process's input.
  void replace_standard_input(std::string_view bytes);

  // QOB_HOME; murl_faulty injects no fault without it.
  const std::filesystem::path& home() const { return home_; }
  // QOB_OVERRIDE_PKG_VERSION, empty when unset.
  const std::string& current_version() const { return current_version_; }
  // "hook-idle" or "version-remind"; empty when none was given.
  std::string_view subcommand() const;
  // The first argument after the subcommand.
  std::optional<std::string_view> argument() const;

  // What the run hands on when it ends: faults may change all three.
  std::string standard_output;
  std::string standard_error;
  int exit_code = 0;

 private:
  std::span<char*> arguments_;
  std::filesystem::path home_;
  std::string current_version_;
};

}  // namespace selfcheck
