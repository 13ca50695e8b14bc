/*
 * Starts demo programs as child processes and prepares what they print for comparison. A command
 * is built for a program beside the running executable, run with its output captured, and returned
 * whatever its exit status; run_demo joins these steps for caserun_demo. The text helpers then
 * work on the captured text and keep no results between calls.
 */
#include "demo_run.h"

#include <filesystem>
#include <regex>

#include "caserun/check.h"

namespace caserun_checks {

process::Command sibling_command(std::string_view executable,
                                 const std::vector<std::string>& arguments) {
  // /proc/self/exe links to the running executable, so the lookup depends on neither the working
  // directory nor PATH.
  const auto path = std::filesystem::read_symlink("/proc/self/exe").parent_path() / executable;
  process::Command command(path.string());
  for (const std::string& argument : arguments) command.arg(argument);
  return command;
}

process::RunOutput run_command(const process::Command& command) {
  return caserun::require_ok(command.run(), "run " + command.program());
}

process::RunOutput run_demo(const std::vector<std::string>& arguments) {
  return run_command(sibling_command("caserun_demo", arguments));
}

std::string steady(std::string_view report) {
  static const std::regex duration_pattern(R"(finished in [0-9]+\.[0-9][0-9]s)");
  static const std::regex line_pattern(R"(\.cpp:[0-9]+:)");
  const std::string fixed_duration =
      std::regex_replace(std::string(report), duration_pattern, "finished in T");
  return std::regex_replace(fixed_duration, line_pattern, ".cpp:L:");
}

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  // Moving on by one character, not by the length of part, is what counts overlaps: "aa" stands
  // twice in "aaa".
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text.append(" ").append(word);
  return text;
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    // A last line without a line end is kept; after a final line end no empty line is added.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace caserun_checks
