// murl holds whatever its host and its user's system hand it across exec: a signal mask and
// dispositions, standard streams that are full, failing, closed, slow or left open, a umask, and
// another user (root) running it in a user's home. Each such state is crossed with an announcing
// Stop, an equal one, a finishing one and one held past its hard deadline (another process holds
// every read mark of its WAL spool). Every run ends within its budget, exits 0 with nothing on
// standard output, leaves the right number of notices and diagnostic lines, and leaves no file of
// murl's that another user can write or that belongs to anyone but the home's owner.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "byte_lock.h"
#include "caserun/check.h"
#include "caserun/registry.h"
#include "caserun/temp_dir.h"
#include "inherited_run.h"
#include "murl_run.h"
#include "process/environment.h"
#include "test_support/home_fixture.h"
#include "test_support/idle_hook.h"
#include "test_support/spool.h"

namespace {

namespace fs = std::filesystem;
using hostile::ErrorStream;
using hostile::Inherited;
using hostile::InputStream;

constexpr uid_t kNobody = 65534;
constexpr std::string_view kPayload = R"({"session_id":"s"})";
// A record a run left after it recorded its delivery and before it committed the notice.
constexpr std::string_view kRecord = "0123456789abcdef0123456789abcdef\n1.10.9\n1.10.10\nowner";

enum class Stop { announcing, equal, finishing, held };

// Who runs murl, and what the home holds of earlier runs.
enum class Who {
  owner,                 // the home's owner, this check's user
  root_in_a_users_home,  // root, in a home that belongs to nobody
  user_after_root,       // nobody, in its home, where a killed run as root (umask 077) left its
                         // record and its perch index
};

struct Row {
  std::string_view label;
  Inherited inherited;
  Who who = Who::owner;
};

// The state a fresh process has, but for `member`, which is `value`.
template <typename Member, typename Value>
Inherited with(Member Inherited::*member, Value value) {
  Inherited inherited;
  inherited.*member = value;
  return inherited;
}

const Row kRows[] = {
    {"SIGALRM blocked", with(&Inherited::blocked_signal, SIGALRM)},
    {"SIGALRM ignored", with(&Inherited::ignored_signal, SIGALRM)},
    {"SIGTERM blocked", with(&Inherited::blocked_signal, SIGTERM)},
    {"SIGTERM ignored", with(&Inherited::ignored_signal, SIGTERM)},
    {"SIGPIPE blocked", with(&Inherited::blocked_signal, SIGPIPE)},
    {"SIGPIPE ignored", with(&Inherited::ignored_signal, SIGPIPE)},
    {"SIGHUP blocked", with(&Inherited::blocked_signal, SIGHUP)},
    {"SIGHUP ignored", with(&Inherited::ignored_signal, SIGHUP)},
    {"standard error a full pipe", with(&Inherited::error, ErrorStream::full_pipe)},
    {"standard error /dev/full", with(&Inherited::error, ErrorStream::dev_full)},
    {"standard error closed", with(&Inherited::error, ErrorStream::closed)},
    {"standard input closed", with(&Inherited::input, InputStream::closed)},
    {"standard input kept open", with(&Inherited::input, InputStream::kept_open)},
    {"standard input slow", with(&Inherited::input, InputStream::slow)},
    {"standard input over the limit", with(&Inherited::input, InputStream::over_the_limit)},
    {"umask 000", with(&Inherited::umask, mode_t{0})},
    {"umask 077", with(&Inherited::umask, mode_t{077})},
    {"run as root in a user's home", Inherited{}, Who::root_in_a_users_home},
    {"run as the user after a root run", with(&Inherited::user, kNobody), Who::user_after_root},
};

struct Scene {
  test_support::Home home;
  std::optional<test_support::Spool> reader;
  std::optional<hostile::ByteLock> read_marks;
  std::optional<caserun::TempDir> bin;  // where another user runs murl from

  fs::path spool() const { return home.path() / "murlery/owner/spool.db"; }
};

void chown_tree(const fs::path& root, uid_t user) {
  CHECK(::lchown(root.c_str(), user, user) == 0);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    CHECK(::lchown(entry.path().c_str(), user, user) == 0);
  }
}

void lay(Scene& scene, Stop stop, Who who) {
  auto& home = scene.home;
  home.add_perch("owner", test_support::perch_record("s"));
  home.write(hostile::kSentinelName,
             stop == Stop::equal ? hostile::kNewSentinel : hostile::kOldSentinel);
  if (stop == Stop::finishing || who == Who::user_after_root) home.write(".murl-delivery", kRecord);
  if (stop == Stop::held) {
    // A reader of this process keeps the shared memory valid, so murl does not rebuild it.
    scene.reader = caserun::require_ok(test_support::Spool::create(scene.spool()));
    caserun::require_ok(scene.reader->texts("PRAGMA journal_mode=WAL"));
    caserun::require_ok(scene.reader->execute(test_support::kMessagesTable));
    scene.read_marks.emplace(hostile::read_marks_of(scene.spool()));
  }
  if (who == Who::owner) return;
  if (who == Who::user_after_root) {
    const auto index = home.path() / ".murl-perch-index";
    fs::create_directory(index);
    home.write(".murl-perch-index/0123456789abcdef", "+owner");
  }
  chown_tree(home.path(), kNobody);
  if (who == Who::user_after_root) {
    for (const auto* left : {".murl-delivery", ".murl-perch-index/0123456789abcdef"}) {
      CHECK(::chown((home.path() / left).c_str(), 0, 0) == 0 &&
            ::chmod((home.path() / left).c_str(), 0600) == 0);
    }
    const auto index = home.path() / ".murl-perch-index";
    CHECK(::chown(index.c_str(), 0, 0) == 0 && ::chmod(index.c_str(), 0700) == 0);
    scene.bin = caserun::require_ok(caserun::TempDir::create("murl-bin-"));
    CHECK(::chmod(scene.bin->path().c_str(), 0755) == 0);
    fs::copy_file(hostile::murl_path(), scene.bin->path() / "murl");
  }
}

// murl's own files in the home, and what SQLite made beside the spool.
std::vector<fs::path> murls_files(const fs::path& home) {
  std::vector<fs::path> files;
  for (const auto* name : {hostile::kSentinelName.data(), ".murl-delivery", ".murl-perch-index",
                           "murlery/owner/spool.db", "murlery/owner/spool.db-journal"}) {
    std::error_code error;
    if (fs::symlink_status(home / name, error).type() != fs::file_type::not_found) {
      files.push_back(home / name);
    }
  }
  std::error_code error;
  for (fs::directory_iterator it(home / ".murl-perch-index", error), end; !error && it != end;
       it.increment(error)) {
    files.push_back(it->path());
  }
  return files;
}

// The payload the row's standard input carries. A slow one is led by white space that takes
// longer to come than any build's budget for the payload (three times 1.5 s under a sanitizer).
std::string payload_of(InputStream input) {
  if (input == InputStream::slow) return std::string(80, ' ') + std::string(kPayload);
  if (input != InputStream::over_the_limit) return std::string(kPayload);
  return R"({"session_id":"s","extra":")" + std::string(std::size_t{3} << 19, 'x') + "\"}";
}

void check_row(const Row& row, Stop stop, const std::string& label) {
  if (row.who != Who::owner && ::geteuid() != 0) {
    std::cout << label << ": skipped: it runs murl as root or as another user, which needs root"
              << " (CI runs as root)\n";
    return;
  }
  Scene scene;
  lay(scene, stop, row.who);
  const auto& home = scene.home;
  const auto environment = process::apply_changes(
      process::current_environment(),
      test_support::hook_idle_environment(home.path(), home.path(), hostile::kCurrentVersion));
  const auto murl = scene.bin ? (scene.bin->path() / "murl").string() : hostile::murl_path();
  const auto run =
      hostile::run_inheriting({murl, "hook-idle"}, environment, payload_of(row.inherited.input),
                              row.inherited, hostile::kHangBound);

  CHECK_EQ(process::debug_form(run.status), std::string("exit status: 0"),
           label + ": exit (standard error: " + run.standard_error + ")");
  CHECK_EQ(run.standard_output, std::string(), label + ": standard output");
  CHECK_MSG(run.took <= hostile::kRunBound,
            label + ": the run took " + std::to_string(run.took.count()) + " ms");
  const bool payload_read = row.inherited.input == InputStream::written_and_closed ||
                            row.inherited.input == InputStream::kept_open;
  if (row.inherited.input == InputStream::over_the_limit) {
    CHECK_MSG(run.payload_written, label + ": the host's write of the payload failed");
  }
  const bool announces = payload_read && (stop == Stop::announcing || stop == Stop::finishing);
  CHECK_EQ(home.version_change_rows("owner"), std::int64_t{announces ? 1 : 0}, label + ": notices");
  if (row.inherited.error == ErrorStream::file) {
    // A payload that names no session is said; so is a run that reached its hard deadline, and
    // the perch index a root run left, which this user cannot clear.
    const bool said = !payload_read || stop == Stop::held || row.who == Who::user_after_root;
    const auto lines = std::count(run.standard_error.begin(), run.standard_error.end(), '\n');
    CHECK_EQ(lines, std::ptrdiff_t{said ? 1 : 0},
             label + ": diagnostic lines: " + run.standard_error);
  }
  if (row.who == Who::user_after_root) {
    // What this user cannot clear is named, with what to run, by the Stop and by `murl status`.
    CHECK_MSG(run.standard_error.contains("sudo chown"),
              label + ": the Stop says what to run: " + run.standard_error);
    const auto status = hostile::run_inheriting(
        {murl, "status"}, environment, "", with(&Inherited::user, kNobody), hostile::kHangBound);
    CHECK_MSG(status.standard_output.contains("perch index: ") &&
                  status.standard_output.contains("sudo chown"),
              label + ": murl status says what to run: " + status.standard_output);
  }
  const uid_t owner = row.who == Who::owner ? ::geteuid() : kNobody;
  for (const auto& file : murls_files(home.path())) {
    struct stat info {};
    CHECK(::lstat(file.c_str(), &info) == 0);
    CHECK_MSG((info.st_mode & (S_IWGRP | S_IWOTH)) == 0,
              label + ": another user can write " + file.string());
    // What the root run left in the index is named, not cleared: this user cannot.
    const bool left_by_root =
        row.who == Who::user_after_root && file.string().contains(".murl-perch-index");
    CHECK_MSG(left_by_root || info.st_uid == owner,
              label + ": " + file.string() + " belongs to uid " + std::to_string(info.st_uid));
  }
  if (announces) {
    struct stat sentinel {};
    CHECK(::stat((home.path() / hostile::kSentinelName).c_str(), &sentinel) == 0);
    CHECK_EQ(sentinel.st_mode & 0777, mode_t{0644}, label + ": the sentinel's mode");
  }
}

// Whether a Stop held past its hard deadline is worth the row's time (the deadline, three times
// that under a sanitizer): the backstop is what the signal mask and standard error bear on, and
// a payload that never names a session holds nothing up.
bool bears_on_the_backstop(const Row& row) {
  return row.inherited.blocked_signal || row.inherited.ignored_signal ||
         row.inherited.error != ErrorStream::file;
}

void sweep(Stop stop, std::string_view stop_label) {
  for (const auto& row : kRows) {
    if (stop == Stop::held && !bears_on_the_backstop(row)) continue;
    check_row(row, stop, std::string(row.label) + ", " + std::string(stop_label));
  }
}

CASERUN_CASE("hostile::whatever_murl_inherits_an_announcing_stop_holds") {
  sweep(Stop::announcing, "an announcing Stop");
}

CASERUN_CASE("hostile::whatever_murl_inherits_an_equal_stop_holds") {
  sweep(Stop::equal, "an equal Stop");
}

CASERUN_CASE("hostile::whatever_murl_inherits_a_finishing_stop_holds") {
  sweep(Stop::finishing, "a finishing Stop");
}

CASERUN_CASE("hostile::whatever_murl_inherits_a_stop_held_past_its_hard_deadline_ends") {
  sweep(Stop::held, "a Stop held past its hard deadline");
}

// What an older murl left under umask 000, which any local user could then rewrite, is not
// believed: a sentinel another user set to a far version would hold back every later notice.
CASERUN_CASE("hostile::files_of_murl_another_user_could_write_are_not_believed") {
  const struct {
    std::string_view label;
    std::string_view sentinel;
    mode_t sentinel_mode;
    mode_t index_mode;
    std::string_view sentinel_after;
  } rows[] = {
      {"a sentinel others can write, set to a far version", R"({"version":"99.0.0"})", 0666, 0755,
       hostile::kNewSentinel},
      {"a sentinel its group can write", R"({"version":"99.0.0"})", 0664, 0755,
       hostile::kNewSentinel},
      {"an index others can write, which remembers the perch", hostile::kNewSentinel, 0644, 0777,
       hostile::kNewSentinel},
  };
  for (const auto& row : rows) {
    const std::string label(row.label);
    const test_support::Home home;
    home.add_perch("owner", test_support::perch_record("s"));
    const auto sentinel = home.path() / hostile::kSentinelName;
    const auto index = home.path() / ".murl-perch-index";
    // The index remembers the session's perch, as after any earlier Stop.
    hostile::run_as_host(
        hostile::hook_idle_command(home.path(), home.path(), std::string(kPayload)),
        label + ", the Stop before");
    home.write(hostile::kSentinelName, row.sentinel);
    CHECK(::chmod(sentinel.c_str(), row.sentinel_mode) == 0 &&
          ::chmod(index.c_str(), row.index_mode) == 0);
    hostile::run_as_host(
        hostile::hook_idle_command(home.path(), home.path(), std::string(kPayload)), label);
    CHECK_EQ(hostile::snapshot(sentinel), hostile::file_snapshot(row.sentinel_after),
             label + ": the sentinel");
    for (const auto& file : murls_files(home.path())) {
      struct stat info {};
      CHECK(::lstat(file.c_str(), &info) == 0);
      CHECK_MSG((info.st_mode & (S_IWGRP | S_IWOTH)) == 0,
                label + ": another user can write " + file.string());
    }
  }
}

// A standard error whose reader has stalled holds up no command: its diagnostic is dropped, and
// the run ends with the status it would have had.
CASERUN_CASE("hostile::a_stalled_standard_error_holds_up_no_command") {
  const test_support::Home home;
  home.add_perch("owner", test_support::perch_record("s"));
  home.write(hostile::kSentinelName, hostile::kOldSentinel);
  const auto missing = (home.path() / "missing").string();
  const struct {
    std::string_view label;
    std::vector<std::string> arguments;
    std::vector<process::EnvChange> environment;
    int exit_status;
  } rows[] = {
      {"hook-idle with an override that is no version",
       {"hook-idle"},
       {{"QOB_HOME", home.path().native()}, {"QOB_OVERRIDE_PKG_VERSION", "v1.10.10"}},
       0},
      {"version-remind of no version", {"version-remind", "no.version"}, {}, 1},
      {"status of a home that does not exist", {"status"}, {{"QOB_HOME", missing}}, 1},
      {"a command line murl does not know", {"no-such-command"}, {}, 2},
  };
  for (const auto& row : rows) {
    const std::string label(row.label);
    std::vector<std::string> arguments{hostile::murl_path()};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    const auto run = hostile::run_inheriting(
        arguments, process::apply_changes(process::current_environment(), row.environment),
        std::string(kPayload), with(&Inherited::error, ErrorStream::full_pipe),
        hostile::kHangBound);
    CHECK_EQ(process::debug_form(run.status), "exit status: " + std::to_string(row.exit_status),
             label + ": exit");
    CHECK_MSG(run.took <= hostile::kRunBound,
              label + ": the run took " + std::to_string(run.took.count()) + " ms");
  }
}

}  // namespace
