#include "selfcheck/faults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <compare>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "murl/semver.h"
#include "murl/sentinel.h"
#include "selfcheck/notice_spools.h"
#include "support/retry.h"
#include "support/whole_file.h"
#include "support/write_all.h"

namespace selfcheck {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_text(const fs::path& path) {
  auto text = support::read_file(path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

void write_text(const fs::path& path, std::string_view text) {
  if (const support::Status written = support::write_file(path, text); !written) {
    throw std::runtime_error(written.message());
  }
}

// Puts a FIFO where `path` was.
void make_fifo(const fs::path& path) {
  fs::remove(path);
  if (::mkfifo(path.c_str(), 0644) != 0)
    throw std::system_error(errno, std::generic_category(), "mkfifo " + path.string());
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The version the sentinel records; none when it records none or cannot be read.
std::optional<murl::Semver> recorded_version(const fs::path& home) {
  auto read = murl::read_sentinel(home);
  return read ? std::move(*read) : std::nullopt;
}

// Edits the sentinel the run left behind, if any.
template <typename Edit>
void edit_sentinel(const FaultyRun& run, Edit edit) {
  const fs::path path = murl::sentinel_path(run.home());
  std::optional<std::string> text = read_text(path);
  if (!text) return;
  edit(*text);
  write_text(path, *text);
}

void write_sentinel_for(const FaultyRun& run, std::string_view version) {
  const std::optional<murl::Semver> parsed = murl::parse_semver(version);
  if (!parsed) throw std::runtime_error("not a version: " + std::string(version));
  if (!murl::write_sentinel(run.home(), *parsed)) throw std::runtime_error("cannot write sentinel");
}

// A missing sentinel counts as JSON: the faults below are about text that does not parse.
bool sentinel_is_json(const FaultyRun& run) {
  const std::optional<std::string> text = read_text(murl::sentinel_path(run.home()));
  return !text || nlohmann::json::accept(*text);
}

// --- standard output and exit status ------------------------------------------------------

void notice_on_stdout(FaultyRun& run) {
  run.run_real();
  if (const std::optional<std::string> notice = latest_notice(run.home())) {
    run.standard_output += *notice;
  }
}

void blank_stdout(FaultyRun& run) {
  run.run_real();
  // ASCII white space, then U+3000 and U+0085, which only a Unicode-aware trim removes.
  run.standard_output += " \t\r\n\xE3\x80\x80\xC2\x85\n";
}

void invalid_utf8_stdout(FaultyRun& run) {
  run.run_real();
  // A cut-off three-byte sequence (one replacement) and a byte that never starts one.
  run.standard_output += "bad \xE2\x82 and \xFF\n";
}

void exit_nonzero(FaultyRun& run) {
  run.run_real();
  run.standard_error += "murl: injected failure\n";
  run.exit_code = 3;
}

// Fails the run unless the deadline the suite was given reached it, as every variable that the
// invocation does not change must.
void needs_tool_timeout(FaultyRun& run) {
  run.run_real();
  if (std::getenv("VERSION_CHANGELOG_TOOL_TIMEOUT") != nullptr) return;
  run.standard_error += "murl: VERSION_CHANGELOG_TOOL_TIMEOUT did not reach the tool\n";
  run.exit_code = 3;
}

// Writes `unit` (whose length divides 64 KiB) to standard output until 64 MiB are out, straight
// away and without holding them, so that only the suite's memory tells how much of it the suite
// kept.
void flood_stdout(std::string_view unit) {
  constexpr std::size_t kFloodBytes = std::size_t{64} << 20;
  std::string chunk;
  while (chunk.size() < (std::size_t{64} << 10)) chunk += unit;
  for (std::size_t written = 0; written < kFloodBytes; written += chunk.size()) {
    if (!support::write_all(STDOUT_FILENO, chunk)) {
      throw std::system_error(errno, std::generic_category(), "flood standard output");
    }
  }
}

void stdout_flood(FaultyRun& run) {
  flood_stdout("y\n");
  run.run_real();
}

// White space only, Unicode's included: blank, however much of it there is.
void blank_stdout_flood(FaultyRun& run) {
  flood_stdout(" \t\n\xE3\x80\x80\r\n");
  run.run_real();
}

// After the white space, one letter, far past what the suite keeps of the output.
void letter_after_blank_stdout_flood(FaultyRun& run) {
  flood_stdout(" \t\n\xE3\x80\x80\r\n");
  run.run_real();
  run.standard_output += "x";
}

void stderr_diagnostics(FaultyRun& run) {
  run.run_real();
  run.standard_error += "murl: a note for whoever reads standard error\n";
}

// --- the spool ------------------------------------------------------------------------------

void no_spool_row(FaultyRun& run) {
  run.run_real();
  edit_spools(run.home(), "DELETE FROM messages WHERE from_id = 'version-change'");
}

void edit_notices(const FaultyRun& run, std::string_view new_body,
                  std::string_view parameter = {}) {
  edit_spools(
      run.home(),
      "UPDATE messages SET body = " + std::string(new_body) + " WHERE from_id = 'version-change'",
      parameter);
}

void wrong_step_count(FaultyRun& run) {
  run.run_real();
  // One digit too many: 1 becomes 10, 5 becomes 50.
  edit_notices(run, "replace(body, '</step_count>', '0</step_count>')");
}

void upper_case_tag(FaultyRun& run) {
  run.run_real();
  edit_notices(run, "replace(body, '<qob-version-changelog>', '<QOB-VERSION-CHANGELOG>')");
}

// A line of the template whose placeholder went unfilled, added to the notice.
void leave_placeholder(FaultyRun& run, std::string_view line) {
  run.run_real();
  edit_notices(run, "body || ?1 || char(10)", line);
}

void plugin_root_expanded(FaultyRun& run) {
  run.run_real();
  const char* plugin_root = std::getenv("CLAUDE_PLUGIN_ROOT");
  edit_notices(run, "replace(body, '$CLAUDE_PLUGIN_ROOT', ?1)",
               plugin_root == nullptr ? "" : plugin_root);
}

void answers_unquoted(FaultyRun& run) {
  run.run_real();
  edit_notices(run, "replace(body, '\"', '')");
}

void init_signoff_envelope(FaultyRun& run) {
  run.run_real();
  edit_notices(run,
               "'<event type=\"init_signoff\" from=\"version-change\">' || char(10) || body || "
               "'</event>' || char(10)");
}

void init_signoff_envelope_upper_case(FaultyRun& run) {
  run.run_real();
  edit_notices(run,
               "'<EVENT TYPE=\"INIT_SIGNOFF\" FROM=\"VERSION-CHANGE\">' || char(10) || body || "
               "'</EVENT>' || char(10)");
}

// Not the envelope's exact opening: single quotes around the type.
void init_signoff_single_quotes(FaultyRun& run) {
  run.run_real();
  edit_notices(run, "'<event type=''init_signoff''>' || char(10) || body || '</event>'");
}

// Each perch's spool goes to its psyche perch "<perch>-psyche", which is made when missing.
void notice_in_psyche_spool(FaultyRun& run) {
  run.run_real();
  for (const fs::path& spool : spools_under(run.home())) {
    const fs::path perch = spool.parent_path();
    if (perch.filename().string().ends_with("-psyche")) continue;
    const fs::path psyche = perch.parent_path() / (perch.filename().string() + "-psyche");
    fs::create_directories(psyche);
    fs::rename(spool, psyche / "spool.db");
  }
}

// Every perch's spool, there or not, is a FIFO that no one writes: a reader that opens it as a
// file waits for ever.
void spool_is_fifo(FaultyRun& run) {
  run.run_real();
  std::error_code error;
  for (fs::directory_iterator perch(run.home() / "murlery", error), end; !error && perch != end;
       perch.increment(error)) {
    if (perch->is_directory()) make_fifo(perch->path() / "spool.db");
  }
}

// Without any perch, the notice lands in a perch the tool made up.
void notice_in_stray_perch(FaultyRun& run) {
  run.run_real();
  const fs::path murlery = run.home() / "murlery";
  if (fs::exists(murlery)) return;
  plant_notice(murlery / "stray-perch" / "spool.db", "<qob-version-changelog>stray");
}

// --- the echo commune's marker ----------------------------------------------------------------

void more_done(const FaultyRun& run, bool in_psyche) {
  std::error_code error;
  for (fs::directory_iterator perch(run.home() / "murlery", error), end; !error && perch != end;
       perch.increment(error)) {
    if (perch->path().filename().string().ends_with("-psyche") == in_psyche) {
      write_text(perch->path() / ".more-done", "");
    }
  }
}

void more_done_in_psyche(FaultyRun& run) {
  run.run_real();
  more_done(run, true);
}

void more_done_in_live(FaultyRun& run) {
  run.run_real();
  more_done(run, false);
}

// The marker in a perch directory the run made itself, beside the two the case laid out.
void more_done_in_new_perch(FaultyRun& run) {
  run.run_real();
  const fs::path perch = run.home() / "murlery" / "echo-commune";
  fs::create_directories(perch);
  write_text(perch / ".more-done", "");
}

// --- the sentinel ------------------------------------------------------------------------------

void sentinel_kept(FaultyRun& run) {
  const fs::path path = murl::sentinel_path(run.home());
  const std::optional<std::string> before = read_text(path);
  run.run_real();
  if (before) {
    write_text(path, *before);
  } else {
    fs::remove(path);
  }
}

void sentinel_deleted(FaultyRun& run) {
  run.run_real();
  fs::remove(murl::sentinel_path(run.home()));
}

// The sentinel is a FIFO that no one writes.
void sentinel_is_fifo(FaultyRun& run) {
  run.run_real();
  make_fifo(murl::sentinel_path(run.home()));
}

void sentinel_trailing_line_break(FaultyRun& run) {
  run.run_real();
  edit_sentinel(run, [](std::string& text) { text += '\n'; });
}

void sentinel_space_after_colon(FaultyRun& run) {
  run.run_real();
  edit_sentinel(run, [](std::string& text) { replace_all(text, "\":\"", "\": \""); });
}

// A rewritten sentinel names the current version with its last character cut off.
void sentinel_version_cut(FaultyRun& run) {
  const fs::path path = murl::sentinel_path(run.home());
  const std::optional<std::string> before = read_text(path);
  run.run_real();
  if (read_text(path) == before || run.current_version().empty()) return;
  const std::string& version = run.current_version();
  edit_sentinel(run, [&](std::string& text) {
    replace_all(text, version, version.substr(0, version.size() - 1));
  });
}

// A rewrite keeps the old text after the new object.
void garbage_kept_in_sentinel(FaultyRun& run) {
  const std::optional<std::string> before = read_text(murl::sentinel_path(run.home()));
  run.run_real();
  edit_sentinel(run, [&](std::string& text) {
    if (before && text != *before) text += *before;
  });
}

// A correct sentinel padded with 1.1 MB of spaces: still JSON, still the current version.
void sentinel_padded(FaultyRun& run) {
  run.run_real();
  edit_sentinel(run, [](std::string& text) { text.append(1'100'000, ' '); });
}

// The sentinel grows past 64 MiB, the most the suite reads of any file (a sparse tail of NULs).
void sentinel_over_read_limit(FaultyRun& run) {
  run.run_real();
  const fs::path path = murl::sentinel_path(run.home());
  if (!fs::exists(path)) return;
  fs::resize_file(path, (std::uintmax_t{64} << 20) + 1);
}

// --- guards and the version check ------------------------------------------------------------

void stop_hook_active_ignored(FaultyRun& run) {
  std::ostringstream payload;
  payload << std::cin.rdbuf();
  nlohmann::json json = nlohmann::json::parse(payload.str(), nullptr, false);
  if (json.is_object()) json.erase("stop_hook_active");
  run.replace_standard_input(json.is_discarded() ? payload.str() : json.dump());
  run.run_real();
}

void echo_commune_ignored(FaultyRun& run) {
  ::unsetenv("MURL_ECHO_COMMUNE");
  run.run_real();
}

// Without a perch the run goes on to the version check and records the current version.
void no_perch_ignored(FaultyRun& run) {
  run.run_real();
  if (!fs::exists(run.home() / "murlery")) write_sentinel_for(run, run.current_version());
}

// Every run that finds no older sentinel announces a change all the same, from 0.0.0.
void version_check_skipped(FaultyRun& run) {
  const std::optional<murl::Semver> last_seen = recorded_version(run.home());
  const std::optional<murl::Semver> current = murl::parse_semver(run.current_version());
  const bool older = last_seen && current && murl::compare_precedence(*last_seen, *current) < 0;
  if (!older) write_sentinel_for(run, "0.0.0");
  run.run_real();
}

// A sentinel that is not JSON at all reads as 0.0.0, so the change is announced.
void non_json_sentinel_announced(FaultyRun& run) {
  if (!sentinel_is_json(run)) write_sentinel_for(run, "0.0.0");
  run.run_real();
}

void non_json_sentinel_on_stdout(FaultyRun& run) {
  const bool json = sentinel_is_json(run);
  run.run_real();
  if (!json) run.standard_output += "murl hook-idle: last-seen-version.json is not JSON\n";
}

// --- processes the run leaves going --------------------------------------------------------

// Longer than any deadline the suite is given by the checks.
constexpr auto kNever = std::chrono::minutes(2);

// Slower than any run of murl, and than half a minute: without VERSION_CHANGELOG_TOOL_TIMEOUT the
// suite waits it out.
constexpr auto kSlowRun = std::chrono::seconds(35);

// Appends a process's number to the record's `pids`, so that a check can tell it is gone.
void record_process(pid_t pid) {
  const char* directory = std::getenv("MURL_FAULT_RECORD");
  if (directory == nullptr) return;
  std::ofstream file(fs::path(directory) / "pids", std::ios::binary | std::ios::app);
  file << pid << '\n';
  file.close();
  if (!file) throw std::runtime_error("cannot record process " + std::to_string(pid));
}

[[noreturn]] void stay() {
  std::this_thread::sleep_for(kNever);
  std::_Exit(0);
}

// Forks a process that keeps the run's three streams and does `act`, then exits.
template <typename Act>
pid_t start_copy(Act act) {
  const pid_t pid = ::fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) {
    // Nothing of the stand-in's own way out may run in the copy.
    try {
      act();
    } catch (...) {
      std::_Exit(1);
    }
    std::_Exit(0);
  }
  return pid;
}

// As start_copy, for a process left running: it is recorded.
template <typename Act>
pid_t leave_behind(Act act) {
  const pid_t pid = start_copy(act);
  record_process(pid);
  return pid;
}

void slow_run(FaultyRun& run) {
  std::this_thread::sleep_for(kSlowRun);
  run.run_real();
}

// Hands on murl's output and a line that is not UTF-8, then never ends.
void never_exits(FaultyRun& run) {
  run.run_real();
  run.standard_output += "bad \xE2\x82 and \xFF\n";
  run.hand_on();
  record_process(::getpid());
  stay();
}

void late_output_from_leftover(FaultyRun& run) {
  run.run_real();
  leave_behind([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string_view line = "late-output\n";
    if (::write(STDOUT_FILENO, line.data(), line.size()) < 0) std::_Exit(1);
  });
}

void leftover_holds_pipes(FaultyRun& run) {
  run.run_real();
  leave_behind(stay);
  run.standard_error += "murl_faulty: a process left behind holds the pipes\n";
}

// The leftover leaves the run's session and process group (setsid, then a double fork), so that
// only the pipes it holds tie it to the run.
void leftover_setsid_holds_pipes(FaultyRun& run) {
  run.run_real();
  const pid_t middle = start_copy([] {
    if (::setsid() < 0) std::_Exit(1);
    leave_behind(stay);
  });
  int status = 0;
  support::retry_on_eintr([&] { return ::waitpid(middle, &status, 0); });
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the process that leaves the session failed");
  }
  run.standard_error +=
      "murl_faulty: a process left behind in a session of its own holds the pipes\n";
}

// Points the three standard streams at /dev/null: the process holds none of the run's pipes.
void let_go_of_streams() {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) std::_Exit(1);
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::dup2(null, stream) < 0) std::_Exit(1);
  }
  ::close(null);
}

// The leftover leaves the run's session and process group and holds none of its pipes, but its
// own child, the run's grandchild, holds them: only the leftover is orphaned to the suite.
void leftover_setsid_grandchild_holds_pipes(FaultyRun& run) {
  run.run_real();
  leave_behind([] {
    if (::setsid() < 0) std::_Exit(1);
    leave_behind(stay);
    let_go_of_streams();
    stay();
  });
  run.standard_error +=
      "murl_faulty: a process left behind in a session of its own starts one that holds the "
      "pipes\n";
}

// The leftover leaves the run's session and process group and holds none of its pipes: the run
// ends on its own, and nothing but the suite's care ends the leftover.
void leftover_setsid_holds_nothing(FaultyRun& run) {
  run.run_real();
  leave_behind([] {
    if (::setsid() < 0) std::_Exit(1);
    let_go_of_streams();
    stay();
  });
}

// --- version-remind ----------------------------------------------------------------------------

void exit_zero(FaultyRun& run) {
  run.run_real();
  run.exit_code = 0;
}

void exit_2_for_1(FaultyRun& run) {
  run.run_real();
  if (run.exit_code == 1) run.exit_code = 2;
}

void usage_on_stdout(FaultyRun& run) {
  run.run_real();
  run.standard_output += run.standard_error;
  run.standard_error.clear();
}

void semver_unnamed(FaultyRun& run) {
  run.run_real();
  if (run.exit_code != 0) run.standard_error = "murl version-remind: that is not a version\n";
}

// How much of standard error the suite keeps; it reads the rest to its end all the same.
constexpr std::size_t kSuiteKeeps = std::size_t{1} << 20;

// The rule is named only after twice what the suite keeps.
void semver_after_stderr_flood(FaultyRun& run) {
  run.run_real();
  std::string flood;
  while (flood.size() < 2 * kSuiteKeeps) flood += "murl: not that\n";
  run.standard_error = flood + run.standard_error;
}

// The rule's name in capitals, cut in two by the end of what the suite keeps: "SEM" kept, "VER"
// not.
void semver_across_kept_stderr(FaultyRun& run) {
  run.run_real();
  if (run.exit_code != 0) run.standard_error = std::string(kSuiteKeeps - 3, '.') + "SEMVER\n";
}

void semver_in_capitals(FaultyRun& run) {
  run.run_real();
  std::ranges::transform(run.standard_error, run.standard_error.begin(), [](char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  });
}

void sentinel_before_validation(FaultyRun& run) {
  if (run.subcommand() == "version-remind" && run.argument()) {
    write_text(murl::sentinel_path(run.home()),
               "{\"version\":\"" + std::string(*run.argument()) + "\"}");
  }
  run.run_real();
}

// A version below the recorded one is refused instead of recorded.
void rollback_refused(FaultyRun& run) {
  const std::optional<murl::Semver> recorded = recorded_version(run.home());
  const std::optional<murl::Semver> asked =
      run.argument() ? murl::parse_semver(*run.argument()) : std::nullopt;
  if (run.subcommand() != "version-remind" || !recorded || !asked ||
      murl::compare_precedence(*asked, *recorded) >= 0) {
    run.run_real();
    return;
  }
  run.standard_error = "murl version-remind: refusing to go back from " + recorded->text + " to " +
                       asked->text + "\n";
  run.exit_code = 1;
}

constexpr std::array kFaults = {
    Fault{"answers_unquoted", answers_unquoted},
    Fault{"blank_stdout", blank_stdout},
    Fault{"blank_stdout_flood", blank_stdout_flood},
    Fault{"echo_commune_ignored", echo_commune_ignored},
    Fault{"exit_2_for_1", exit_2_for_1},
    Fault{"exit_nonzero", exit_nonzero},
    Fault{"exit_zero", exit_zero},
    Fault{"garbage_kept_in_sentinel", garbage_kept_in_sentinel},
    Fault{"init_signoff_envelope", init_signoff_envelope},
    Fault{"init_signoff_envelope_upper_case", init_signoff_envelope_upper_case},
    Fault{"init_signoff_single_quotes", init_signoff_single_quotes},
    Fault{"invalid_utf8_stdout", invalid_utf8_stdout},
    Fault{"late_output_from_leftover", late_output_from_leftover},
    Fault{"leftover_holds_pipes", leftover_holds_pipes},
    Fault{"leftover_setsid_grandchild_holds_pipes", leftover_setsid_grandchild_holds_pipes},
    Fault{"leftover_setsid_holds_nothing", leftover_setsid_holds_nothing},
    Fault{"leftover_setsid_holds_pipes", leftover_setsid_holds_pipes},
    Fault{"letter_after_blank_stdout_flood", letter_after_blank_stdout_flood},
    Fault{"more_done_in_live", more_done_in_live},
    Fault{"more_done_in_new_perch", more_done_in_new_perch},
    Fault{"more_done_in_psyche", more_done_in_psyche},
    Fault{"never_exits", never_exits},
    Fault{"no_perch_ignored", no_perch_ignored},
    Fault{"no_spool_row", no_spool_row},
    Fault{"non_json_sentinel_announced", non_json_sentinel_announced},
    Fault{"non_json_sentinel_on_stdout", non_json_sentinel_on_stdout},
    Fault{"notice_in_psyche_spool", notice_in_psyche_spool},
    Fault{"notice_in_stray_perch", notice_in_stray_perch},
    Fault{"notice_on_stdout", notice_on_stdout},
    Fault{"needs_tool_timeout", needs_tool_timeout},
    Fault{"new_date_placeholder_left",
          [](FaultyRun& run) { leave_placeholder(run, "Released on {new_date}"); }},
    Fault{"new_placeholder_left",
          [](FaultyRun& run) { leave_placeholder(run, "Now running {new}"); }},
    Fault{"old_date_placeholder_left",
          [](FaultyRun& run) { leave_placeholder(run, "Last seen release date: {old_date}"); }},
    Fault{"old_placeholder_left",
          [](FaultyRun& run) { leave_placeholder(run, "Last seen: {old}"); }},
    Fault{"plugin_root_expanded", plugin_root_expanded},
    Fault{"rollback_refused", rollback_refused},
    Fault{"semver_across_kept_stderr", semver_across_kept_stderr},
    Fault{"semver_after_stderr_flood", semver_after_stderr_flood},
    Fault{"semver_in_capitals", semver_in_capitals},
    Fault{"semver_unnamed", semver_unnamed},
    Fault{"sentinel_before_validation", sentinel_before_validation},
    Fault{"sentinel_deleted", sentinel_deleted},
    Fault{"sentinel_is_fifo", sentinel_is_fifo},
    Fault{"sentinel_kept", sentinel_kept},
    Fault{"sentinel_over_read_limit", sentinel_over_read_limit},
    Fault{"sentinel_padded", sentinel_padded},
    Fault{"sentinel_space_after_colon", sentinel_space_after_colon},
    Fault{"sentinel_trailing_line_break", sentinel_trailing_line_break},
    Fault{"sentinel_version_cut", sentinel_version_cut},
    Fault{"slow_run", slow_run},
    Fault{"spool_is_fifo", spool_is_fifo},
    Fault{"stderr_diagnostics", stderr_diagnostics},
    Fault{"stdout_flood", stdout_flood},
    Fault{"step_count_placeholder_left",
          [](FaultyRun& run) { leave_placeholder(run, "Releases in between: {step_count}"); }},
    Fault{"stop_hook_active_ignored", stop_hook_active_ignored},
    Fault{"upper_case_tag", upper_case_tag},
    Fault{"usage_on_stdout", usage_on_stdout},
    Fault{"version_check_skipped", version_check_skipped},
    Fault{"wrong_step_count", wrong_step_count},
};

}  // namespace

const Fault* find_fault(std::string_view name) {
  const auto* found = std::ranges::find(kFaults, name, &Fault::name);
  return found == kFaults.end() ? nullptr : found;
}

}  // namespace selfcheck
