// How the suite finds the murl it runs and builds the command that starts it.
#include <unistd.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "caserun/temp_dir.h"
#include "selfcheck/failure_of.h"
#include "selfcheck/scoped_environment.h"
#include "version_changelog/case_frame.h"
#include "version_changelog/fixtures.h"
#include "version_changelog/invocation.h"

namespace {

namespace fs = std::filesystem;
namespace vc = version_changelog;

// What the suite says when nothing names the murl to run.
constexpr std::string_view kNotSet =
    "BIN_EXE_murl is not set; it is set when the suite runs as an integration check (ctest sets "
    "it)";

// Paths are relative to a fresh directory; "{dir}" in expectations stands for it.
struct LookupRow {
  // Goes in front of each check message for the row, so a failure says which row it came from.
  std::string_view name;
  // Made as empty files, each with its parent directories, since the lookup is checked on where a
  // file is and not on what it holds.
  std::vector<std::string_view> files = {};
  std::vector<std::string_view> directories = {};
  std::optional<std::string_view> suite = std::nullopt;  // the suite's own path; none: unknown
  std::optional<std::string_view> bin_exe_murl = std::nullopt;
  std::optional<std::string_view> runner = std::nullopt;
  bool other_tool_named = false;  // BIN_EXE_other is set
  // Either the command (program, then arguments) or the report that stops the case.
  std::vector<std::string_view> command = {};
  // When this is not empty the row expects the lookup to stop, and `command` is not looked at.
  std::string_view report = {};
};

// Each row gets its own directory and its own environment settings, so rows do not depend on their
// order. The suite's own path is only named, not created, unless a row lists it in `files`.
const std::array kLookupRows = {
    LookupRow{.name = "BIN_EXE_murl wins over a file next to the suite",
              .files = {"bin/murl", "given/murl"},
              .suite = "bin/version_changelog",
              .bin_exe_murl = "{dir}/given/murl",
              .command = {"{dir}/given/murl"}},
    LookupRow{.name = "next to the suite",
              .files = {"bin/murl"},
              .suite = "bin/version_changelog",
              .command = {"{dir}/bin/murl"}},
    LookupRow{.name = "in the parent of deps",
              .files = {"bin/murl"},
              .directories = {"bin/deps"},
              .suite = "bin/deps/version_changelog",
              .command = {"{dir}/bin/murl"}},
    LookupRow{.name = "a directory in the tool's place",
              .directories = {"bin/murl"},
              .suite = "bin/version_changelog",
              .report = "murl binary must be built: command not found: {dir}/bin/murl is not a "
                        "regular file"},
    LookupRow{.name = "BIN_EXE_murl naming a directory",
              .directories = {"given"},
              .suite = "bin/version_changelog",
              .bin_exe_murl = "{dir}/given",
              .report = "murl binary must be built: command not found: {dir}/given is not a "
                        "regular file"},
    LookupRow{.name = "runner prepended",
              .files = {"bin/murl"},
              .suite = "bin/version_changelog",
              .runner = "prog -q",
              .command = {"prog", "-q", "{dir}/bin/murl"}},
    LookupRow{.name = "runner split at every single space",
              .files = {"bin/murl"},
              .suite = "bin/version_changelog",
              .runner = "prog  -q",
              .command = {"prog", "", "-q", "{dir}/bin/murl"}},
    // An empty variable is the path it names, which is no file: never the murl beside the suite.
    LookupRow{.name = "BIN_EXE_murl empty",
              .files = {"bin/murl"},
              .suite = "bin/version_changelog",
              .bin_exe_murl = "",
              .report = "murl binary must be built: command not found:  is not a regular file"},
    LookupRow{.name = "BIN_EXE_murl empty, nothing next to the suite",
              .suite = "bin/version_changelog",
              .bin_exe_murl = "",
              .report = "murl binary must be built: command not found:  is not a regular file"},
    // An empty runner is one empty piece: the program, which starting then fails to find.
    LookupRow{.name = "runner empty",
              .files = {"bin/murl"},
              .suite = "bin/version_changelog",
              .runner = "",
              .command = {"", "{dir}/bin/murl"}},
    LookupRow{
        .name = "nothing next to the suite", .suite = "bin/version_changelog", .report = kNotSet},
    LookupRow{.name = "suite path unknown", .files = {"bin/murl"}, .report = kNotSet},
    LookupRow{.name = "other tools named",
              .suite = "bin/version_changelog",
              .other_tool_named = true,
              .report = "BIN_EXE_murl is not set; the environment names built executables for: "
                        "other"},
};

// Turns the placeholder into the real directory: with `dir` at /tmp/x, "{dir}/bin/murl" becomes
// "/tmp/x/bin/murl". Text without the placeholder, such as "prog" or an empty string, comes back
// unchanged.
std::string expand(std::string_view text, const fs::path& dir) {
  std::string expanded(text);
  constexpr std::string_view kDir = "{dir}";
  // Only the first placeholder is replaced, so a row's text may hold it once at most.
  if (const std::size_t at = expanded.find(kDir); at != std::string::npos) {
    expanded.replace(at, kDir.size(), dir.string());
  }
  return expanded;
}

// Every BIN_EXE_ variable the checks were started with, so that a row sees only its own.
std::vector<std::string> inherited_bin_exe_names() {
  std::vector<std::string> names;
  // `environ` is an array of "NAME=value" strings ended by a null pointer. The names are copied
  // out before the caller removes any, because unsetting a variable during the walk could move the
  // entries under the loop.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    if (variable.starts_with("BIN_EXE_"))
      names.emplace_back(variable.substr(0, variable.find('=')));
  }
  return names;
}

// Gives each piece its debug form separately, the same way check_lookup treats the expected
// pieces, so that the two texts can be compared directly.
std::string describe(const process::Command& command) {
  std::string text = caserun::debug_form(command.program());
  for (const std::string& argument : command.arguments())
    text += " " + caserun::debug_form(argument);
  return text;
}

// Lays out the row's files, sets the environment to match, runs the lookup and compares either the
// report or the command.
void check_lookup(const LookupRow& row) {
  const caserun::TempDir dir = caserun::require_ok(caserun::TempDir::create("suite_checks-"));
  for (const std::string_view directory : row.directories)
    fs::create_directories(dir.path() / directory);
  for (const std::string_view file : row.files) {
    // The parent may already be there, as bin is in the row that also creates bin/deps;
    // create_directories accepts that.
    fs::create_directories((dir.path() / file).parent_path());
    vc::write_file_or_stop(dir.path() / file, "");
  }
  // Keeps none apart from an empty text: none leaves the variable unset, while "" sets it to
  // nothing, and the table expects different results for the two.
  auto expanded = [&](std::optional<std::string_view> text) -> std::optional<std::string> {
    if (!text) return std::nullopt;
    return expand(*text, dir.path());
  };
  selfcheck::ScopedEnvironment environment;
  // Inherited names have to go before the row's own are set. In the other order this loop would
  // also find the BIN_EXE_murl just set for the row and remove it.
  for (const std::string& name : inherited_bin_exe_names()) environment.set(name, std::nullopt);
  environment.set("BIN_EXE_murl", expanded(row.bin_exe_murl));
  // Set even when the row has no runner, so that one inherited from outside cannot put extra
  // pieces in front of the expected command.
  environment.set(vc::runner_variable(), expanded(row.runner));
  // The expected report lists only the name "other", so this path does not show up in it.
  if (row.other_tool_named) environment.set("BIN_EXE_other", "/elsewhere/other");
  std::optional<fs::path> suite;
  if (row.suite) suite = dir.path() / *row.suite;

  std::string found;
  // `found` is assigned only if tool_command returns; when the lookup stops, it stays empty and
  // the reason is in `report`.
  const std::optional<std::string> report =
      selfcheck::failure_of([&] { found = describe(vc::tool_command(suite)); });

  if (!row.report.empty()) {
    // Both sides pass through `shown`, so a lookup that wrongly succeeds is compared as a missing
    // report and fails here like any other difference.
    CHECK_EQ(selfcheck::shown(report), selfcheck::shown(expand(row.report, dir.path())),
             std::string(row.name) + ": report");
    return;
  }
  // Comes before the comparison, so that an unexpected stop is shown with its own reason and not
  // as an empty command.
  CHECK_MSG(!report, std::string(row.name) + ": stopped with " + selfcheck::shown(report));
  std::string expected;
  for (const std::string_view piece : row.command) {
    expected += (expected.empty() ? "" : " ") + caserun::debug_form(expand(piece, dir.path()));
  }
  CHECK_EQ(found, expected, std::string(row.name) + ": command");
}

CASERUN_CASE("tool_lookup::finds_murl_and_builds_its_command") {
  // Held over the whole table, because the environment belongs to the process and each row changes
  // it and then reads it back through the lookup.
  const vc::EnvLock::Hold hold = vc::ENV_LOCK.take();
  for (const LookupRow& row : kLookupRows) check_lookup(row);
}

CASERUN_CASE("tool_lookup::runner_variable_is_named_after_the_target_triple") {
  const std::string_view name = vc::runner_variable();
  // The triple's dashes must have become underscores and its letters capitals:
  // TARGET_X86_64_UNKNOWN_LINUX_GNU_RUNNER passes, while a name with "linux-gnu" in it does not.
  // The required ending also ties this case to GNU/Linux targets.
  CHECK_MSG(name.starts_with("TARGET_") && name.ends_with("_LINUX_GNU_RUNNER") &&
                name.find_first_of("-abcdefghijklmnopqrstuvwxyz") == std::string_view::npos,
            "runner variable: " + std::string(name));
}

}  // namespace
