// What murl's host and its user see of a run that cannot do its work: no end by a signal when the
// reader of its diagnostics has gone, a sentinel that cannot be read left alone, and a version
// override that is no version said so.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "caserun/temp_dir.h"
#include "murl_run.h"
#include "support/unique_fd.h"
#include "test_support/home_fixture.h"

namespace {

namespace fs = std::filesystem;
using hostile::file_snapshot;
using hostile::kNewSentinel;
using hostile::kOldSentinel;

constexpr std::string_view kPayload = R"({"session_id":"s"})";

test_support::Home pending_home() {
  test_support::Home home;
  home.add_perch("owner", test_support::perch_record("s"));
  home.write(hostile::kSentinelName, kOldSentinel);
  return home;
}

std::string sentinel(const test_support::Home& home) {
  return hostile::snapshot(home.path() / hostile::kSentinelName);
}

void chown_tree(const fs::path& root, uid_t user, gid_t group) {
  CHECK(::lchown(root.c_str(), user, group) == 0);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    CHECK(::lchown(entry.path().c_str(), user, group) == 0);
  }
}

CASERUN_CASE("hostile::diagnostic_to_a_closed_standard_error_still_exits_0") {
  const auto home = pending_home();
  fs::create_directory(home.path() / "murlery/owner/spool.db");  // a failure murl reports
  auto started = hostile::start_hook_idle(home.path(), kPayload);
  started.streams.error.reset();
  const auto [status, output] = hostile::finish(started);
  CHECK_EQ(process::debug_form(status), std::string("exit status: 0"), "exit");
  CHECK_EQ(output, std::string(), "standard output");
}

// A sentinel murl may not read may well record a change: it is neither replaced nor taken for a
// first install, and once it can be read the change is announced.
CASERUN_CASE("hostile::unreadable_sentinel_is_left_alone_until_it_can_be_read") {
  const auto home = pending_home();
  const auto sentinel_path = home.path() / hostile::kSentinelName;
  std::vector<std::string> as_other_user;
  constexpr uid_t kNobody = 65534;
  // Where the other user can run murl from, whatever the permissions of the build's directory.
  const auto bin = caserun::require_ok(caserun::TempDir::create("murl-bin-"));
  if (::geteuid() == 0) {
    // Root reads every file: run murl as a user who owns the home but not the sentinel.
    CHECK(::chmod(bin.path().c_str(), 0755) == 0);
    fs::copy_file(hostile::murl_path(), bin.path() / "murl");
    as_other_user = {"setpriv",
                     "--reuid=65534",
                     "--regid=65534",
                     "--clear-groups",
                     "--",
                     (bin.path() / "murl").string()};
    chown_tree(home.path(), kNobody, kNobody);
    CHECK(::chown(sentinel_path.c_str(), 0, 0) == 0);
  }
  CHECK(::chmod(sentinel_path.c_str(), 0600) == 0);
  if (::geteuid() != 0) CHECK(::chmod(sentinel_path.c_str(), 0) == 0);

  const auto output = hostile::run_as_host(
      hostile::hook_idle_command(home.path(), home.path(), std::string(kPayload), as_other_user),
      "unreadable sentinel");
  CHECK_EQ(home.version_change_rows("owner"), 0, "notices");
  CHECK_EQ(std::count(output.standard_error.begin(), output.standard_error.end(), '\n'), 1L,
           "one diagnostic line: " + output.standard_error);
  CHECK_MSG(output.standard_error.find("Permission denied") != std::string::npos,
            "the diagnostic says why: " + output.standard_error);

  // Readable again, for murl and for this check, which runs as murl's user when not root.
  if (::geteuid() == 0) CHECK(::chown(sentinel_path.c_str(), kNobody, kNobody) == 0);
  CHECK(::chmod(sentinel_path.c_str(), 0644) == 0);
  CHECK_EQ(sentinel(home), file_snapshot(kOldSentinel), "the sentinel murl could not read");
  hostile::run_as_host(
      hostile::hook_idle_command(home.path(), home.path(), std::string(kPayload), as_other_user),
      "readable again");
  CHECK_EQ(sentinel(home), file_snapshot(kNewSentinel), "the sentinel once readable");
  CHECK_EQ(home.version_change_rows("owner"), 1, "notices once readable");
}

// murl falls back to its own version, and says which value it did not take, escaped.
CASERUN_CASE("hostile::version_override_that_is_no_version_is_reported") {
  const struct {
    std::string_view value;
    std::string_view shown;
  } rows[] = {{"1.10.10\n", "\"1.10.10\\n\""}, {"v1.10.10", "\"v1.10.10\""}};
  for (const auto& row : rows) {
    const auto home = pending_home();
    auto command = hostile::hook_idle_command(home.path(), home.path(), std::string(kPayload));
    command.env("QOB_OVERRIDE_PKG_VERSION", std::string(row.value));
    const auto output = hostile::run_as_host(command, std::string(row.shown));
    const auto& error = output.standard_error;
    CHECK_EQ(std::count(error.begin(), error.end(), '\n'), 1L, "one line: " + error);
    CHECK_MSG(error.find("QOB_OVERRIDE_PKG_VERSION") != std::string::npos &&
                  error.find(row.shown) != std::string::npos,
              "the warning names the variable and " + std::string(row.shown) + ": " + error);
  }
}

// A hook wired wrong says so in one line, each way it can be; the outcomes that are no fault (a
// guard, no perch, equal versions) stay silent. Each row's home would otherwise announce a change.
CASERUN_CASE("hostile::a_misconfiguration_is_said_once_and_nothing_else_is") {
  enum class Home { as_laid, locked, unreadable, missing };
  const struct {
    std::string_view label;
    std::string_view payload;
    Home home;
    std::string_view said;  // in the one line; empty: no line at all
    std::string_view sentinel = kOldSentinel;
    bool echo_commune = false;
  } rows[] = {
      {"an empty payload", "", Home::as_laid, "is empty"},
      {"a payload that is no JSON", "session s", Home::as_laid, "is not JSON"},
      {"a payload without a session", "{}", Home::as_laid, "has no \"session_id\""},
      {"a session that is a number", R"({"session_id":5})", Home::as_laid, "is not a string"},
      {"text after the payload", R"({"session_id":"s"} and more)", Home::as_laid,
       "after its JSON value"},
      {"the home lock held past the budget", kPayload, Home::locked, "home lock"},
      {"a home that cannot be read", kPayload, Home::unreadable, "Permission denied"},
      {"a home that does not exist", kPayload, Home::missing, "does not exist"},
      {"the guard of an active stop hook", R"({"session_id":"s","stop_hook_active":true})",
       Home::as_laid, ""},
      {"the echo commune's guard, whatever the payload", "", Home::as_laid, "", kOldSentinel, true},
      {"no perch for the session", R"({"session_id":"t"})", Home::as_laid, ""},
      {"equal versions", kPayload, Home::as_laid, "", kNewSentinel},
  };
  for (const auto& row : rows) {
    const std::string label(row.label);
    test_support::Home home;
    home.add_perch("owner", test_support::perch_record("s"));
    home.write(hostile::kSentinelName, row.sentinel);
    auto qob_home = home.path();
    std::vector<std::string> runner;
    support::UniqueFd lock;
    std::optional<caserun::TempDir> bin;
    switch (row.home) {
      case Home::as_laid:
        break;
      case Home::locked:
        lock = support::UniqueFd(::open(home.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        CHECK(lock.valid() && ::flock(lock.get(), LOCK_EX) == 0);
        break;
      case Home::unreadable:
        if (::geteuid() == 0) {
          // Root reads every directory: the run is another user's, in root's home.
          bin = caserun::require_ok(caserun::TempDir::create("murl-bin-"));
          CHECK(::chmod(bin->path().c_str(), 0755) == 0);
          fs::copy_file(hostile::murl_path(), bin->path() / "murl");
          runner = {"setpriv",
                    "--reuid=65534",
                    "--regid=65534",
                    "--clear-groups",
                    "--",
                    (bin->path() / "murl").string()};
        }
        CHECK(::chmod(home.path().c_str(), 0) == 0);
        break;
      case Home::missing:
        qob_home /= "missing";
        break;
    }
    auto command =
        hostile::hook_idle_command(qob_home, home.path(), std::string(row.payload), runner);
    if (row.echo_commune) command.env("MURL_ECHO_COMMUNE", "1");
    const auto output = hostile::run_as_host(command, label);
    CHECK(::chmod(home.path().c_str(), 0700) == 0);
    const auto& error = output.standard_error;
    CHECK_EQ(std::count(error.begin(), error.end(), '\n'), row.said.empty() ? 0L : 1L,
             std::string(label).append(": diagnostic lines: ").append(error));
    CHECK_MSG(error.contains(row.said),
              std::string(label).append(": the line says why: ").append(error));
    CHECK_EQ(home.version_change_rows("owner"), 0, label + ": notices");
  }
}

// A file-size limit turns murl's writes into errors of their own, never an end by SIGXFSZ: the
// run exits 0, says why, and the change is announced once the limit is gone.
CASERUN_CASE("hostile::a_file_size_limit_is_an_error_not_a_signal") {
  for (const std::string_view blocks : {"0", "8"}) {
    const auto label = "ulimit -f " + std::string(blocks);
    const auto home = pending_home();
    const std::vector<std::string> limited{
        "/bin/sh", "-c", "ulimit -f " + std::string(blocks) + R"( && exec "$0" "$@")",
        hostile::murl_path()};
    const auto output = hostile::run_as_host(
        hostile::hook_idle_command(home.path(), home.path(), std::string(kPayload), limited),
        label);
    CHECK_EQ(std::count(output.standard_error.begin(), output.standard_error.end(), '\n'), 1L,
             label + ": one diagnostic line: " + output.standard_error);
    CHECK_EQ(sentinel(home), file_snapshot(kOldSentinel), label + ": the sentinel");
    CHECK_EQ(home.version_change_rows("owner"), 0, label + ": notices");

    hostile::run_as_host(
        hostile::hook_idle_command(home.path(), home.path(), std::string(kPayload)),
        label + ", then without the limit");
    CHECK_EQ(sentinel(home), file_snapshot(kNewSentinel), label + ": the sentinel afterwards");
    CHECK_EQ(home.version_change_rows("owner"), 1, label + ": notices afterwards");
  }
}

// A version too long to be recorded and read back is refused before any file is touched.
CASERUN_CASE("hostile::version_remind_refuses_a_version_too_long_to_record") {
  const auto home = pending_home();
  process::Command remind(hostile::murl_path());
  remind.arg("version-remind").arg("1.0." + std::string(70000, '7')).deadline(hostile::kHangBound);
  remind.env("QOB_HOME", home.path().string());
  const auto output = caserun::require_ok(remind.run(), "murl version-remind");
  CHECK_EQ(process::debug_form(output.status), std::string("exit status: 1"), "exit");
  CHECK_EQ(std::count(output.standard_error.begin(), output.standard_error.end(), '\n'), 1L,
           "one diagnostic line");
  CHECK_MSG(output.standard_error.size() < 1024,
            "the diagnostic is short: " + std::to_string(output.standard_error.size()) + " bytes");
  CHECK_MSG(output.standard_error.find("longer than") != std::string::npos,
            "the diagnostic says why: " + output.standard_error.substr(0, 300));
  CHECK_EQ(sentinel(home), file_snapshot(kOldSentinel), "the sentinel");
}

}  // namespace
