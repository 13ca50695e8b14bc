// A version change is announced once per home: whichever sessions' perches the Stops come from,
// however many start at once, whether the sentinel can be replaced, and however each new write of
// the sentinel looks on disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "murl_run.h"
#include "read_only_directory.h"
#include "support/unique_fd.h"
#include "test_support/home_fixture.h"
#include "test_support/spool.h"

namespace {

namespace fs = std::filesystem;
using hostile::file_snapshot;
using hostile::kNewSentinel;
using hostile::kOldSentinel;

std::string perch_name(int session) { return "perch-" + std::to_string(session); }
std::string session_payload(int session) {
  return R"({"session_id":"s)" + std::to_string(session) + R"("})";
}

// A home with a perch for each of `sessions` sessions and a sentinel one release behind.
test_support::Home home_with_sessions(int sessions) {
  test_support::Home home;
  for (int session = 0; session < sessions; ++session) {
    home.add_perch(perch_name(session), test_support::perch_record("s" + std::to_string(session)));
  }
  home.write(hostile::kSentinelName, kOldSentinel);
  return home;
}

std::size_t notices_in_home(const test_support::Home& home, int sessions) {
  std::size_t notices = 0;
  for (int session = 0; session < sessions; ++session) {
    notices += home.version_change_bodies(perch_name(session)).size();
  }
  return notices;
}

// A Stop of `session`, whose murl is `version` (the override), by default the current one.
void stop(const test_support::Home& home, int session, const std::string& label,
          std::string_view version = hostile::kCurrentVersion) {
  auto command = hostile::hook_idle_command(home.path(), home.path(), session_payload(session));
  command.env("QOB_OVERRIDE_PKG_VERSION", std::string(version));
  hostile::run_as_host(command, label);
}

std::string sentinel(const test_support::Home& home) {
  return hostile::snapshot(home.path() / hostile::kSentinelName);
}

// Writes the old sentinel text in place and gives it the same modification time every time, so
// that a file murl left behind is turned back into the very file it was before.
void restore_sentinel_in_place(const test_support::Home& home) {
  const auto path = home.path() / hostile::kSentinelName;
  const support::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  CHECK_MSG(fd.valid(), "open the sentinel");
  CHECK(::write(fd.get(), kOldSentinel.data(), kOldSentinel.size()) ==
        static_cast<ssize_t>(kOldSentinel.size()));
  const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
  CHECK(::futimens(fd.get(), times) == 0);
}

CASERUN_CASE("hostile::concurrent_stops_of_many_sessions_announce_once") {
  constexpr int kSessions = 10;
  constexpr int kRuns = 50;
  constexpr int kRepetitions = 20;
  for (int repetition = 0; repetition < kRepetitions; ++repetition) {
    const auto home = home_with_sessions(kSessions);
    std::vector<hostile::StartedMurl> runs;
    runs.reserve(kRuns);
    for (int run = 0; run < kRuns; ++run) {
      runs.push_back(hostile::start_hook_idle(home.path(), session_payload(run % kSessions)));
    }
    for (auto& run : runs) {
      const auto [status, output] = hostile::finish(run);
      CHECK_EQ(process::debug_form(status), std::string("exit status: 0"), "a concurrent run");
      CHECK_EQ(output, std::string(), "a concurrent run's standard output");
    }
    CHECK_EQ(notices_in_home(home, kSessions), std::size_t{1},
             "notices in the home after repetition " + std::to_string(repetition));
    CHECK_EQ(sentinel(home), file_snapshot(kNewSentinel), "the sentinel");
  }
}

// Each write of the sentinel is a change to announce, even when the file murl left is turned back
// into one of the same size, modification time and, often, inode.
CASERUN_CASE("hostile::each_restore_of_the_sentinel_is_announced") {
  const auto home = home_with_sessions(1);
  for (std::size_t round = 1; round <= 6; ++round) {
    restore_sentinel_in_place(home);
    stop(home, 0, "round " + std::to_string(round));
    CHECK_EQ(notices_in_home(home, 1), round, "notices after round " + std::to_string(round));
  }
}

CASERUN_CASE("hostile::each_version_remind_round_trip_is_announced") {
  const auto home = home_with_sessions(1);
  for (std::size_t round = 1; round <= 20; ++round) {
    process::Command remind(hostile::murl_path());
    remind.arg("version-remind").arg("1.10.9").deadline(hostile::kHangBound);
    remind.env("QOB_HOME", home.path().string());
    const auto reminded = caserun::require_ok(remind.run(), "murl version-remind");
    CHECK_EQ(process::debug_form(reminded.status), std::string("exit status: 0"),
             "version-remind: " + reminded.standard_error);
    stop(home, 0, "round " + std::to_string(round));
    CHECK_EQ(notices_in_home(home, 1), round, "notices after round " + std::to_string(round));
  }
}

// While the sentinel cannot be replaced, Stops from every perch leave at most one notice in the
// home; once it can, the change is announced and recorded, and no later Stop announces it again.
CASERUN_CASE("hostile::immutable_home_announces_at_most_once_across_perches") {
  const auto home = home_with_sessions(2);
  {
    auto read_only = hostile::ReadOnlyDirectory::make(home.path());
    if (!read_only) {
      std::cout << "not checkable here: " << read_only.message() << '\n';
      return;
    }
    for (int session : {0, 1, 0, 1})
      stop(home, session, "read-only home, session " + std::to_string(session));
    CHECK_MSG(notices_in_home(home, 2) <= 1,
              std::to_string(notices_in_home(home, 2)) + " notices while the home was read-only");
    CHECK_EQ(sentinel(home), file_snapshot(kOldSentinel), "the sentinel while read-only");
  }
  stop(home, 1, "writable again");
  CHECK_EQ(notices_in_home(home, 2), std::size_t{1}, "notices once writable");
  CHECK_EQ(sentinel(home), file_snapshot(kNewSentinel), "the sentinel once writable");
  stop(home, 0, "the other perch, afterwards");
  CHECK_EQ(notices_in_home(home, 2), std::size_t{1}, "notices after a later Stop");
}

// Right after an upgrade, sessions still on the old version and new ones stop in turn: the
// upgrade is announced once, and the old sessions leave the newer sentinel as it is.
CASERUN_CASE("hostile::versions_side_by_side_announce_the_upgrade_once") {
  const auto home = home_with_sessions(2);
  for (int round = 1; round <= 4; ++round) {
    const auto label = "round " + std::to_string(round);
    stop(home, 0, label + ", the session on 1.10.9", "1.10.9");
    stop(home, 1, label + ", the session on 1.10.10");
  }
  CHECK_EQ(notices_in_home(home, 2), std::size_t{1}, "notices after four rounds");
  CHECK_EQ(sentinel(home), file_snapshot(kNewSentinel), "the sentinel");
}

// A run killed between replacing the sentinel and removing the delivery record leaves a record
// of a delivery that is done. The next Stop, even one with nothing to announce, removes it, so
// that a later write of the old version (a backup restored) is announced again.
CASERUN_CASE("hostile::a_record_left_after_its_delivery_does_not_swallow_a_later_change") {
  const auto home = home_with_sessions(1);
  stop(home, 0, "the announcing Stop");
  const auto spool = caserun::require_ok(
      test_support::Spool::open(test_support::spool_path(home.path(), perch_name(0))),
      "open the spool");
  const auto tokens =
      caserun::require_ok(spool.texts("SELECT key FROM delivered_once"), "the delivered tokens");
  CHECK_EQ(tokens.size(), std::size_t{1}, "delivered tokens");
  home.write(".murl-delivery", tokens.front().value_or("") + "\n1.10.9\n1.10.10\n" + perch_name(0));

  stop(home, 0, "a Stop with nothing to announce");
  CHECK_EQ(hostile::snapshot(home.path() / ".murl-delivery"), std::string("missing"),
           "the record after that Stop");
  restore_sentinel_in_place(home);
  stop(home, 0, "the Stop after the old sentinel came back");
  CHECK_EQ(notices_in_home(home, 1), std::size_t{2}, "notices: one for each write of 1.10.9");
}

void link_the_spool_elsewhere(const test_support::Home& home) {
  fs::create_hard_link(test_support::spool_path(home.path(), perch_name(0)),
                       home.path() / "backup-spool.db");
}

// A Stop of session 0 was killed after committing its notice, before it replaced the sentinel, and
// session 0 has ended since. Whether perch-0 holds the notice is then asked by the next Stop of
// session 1; where that look-up cannot answer it must not be taken for "no": the delivery is not
// moved, and once the look-up can answer, the change is finished with the one notice it has.
CASERUN_CASE("hostile::a_look_up_that_cannot_answer_keeps_the_delivery") {
  constexpr std::string_view kToken = "00112233445566778899aabbccddeeff";
  const struct {
    std::string_view label;
    std::string_view inject;  // strace's inject= on every open of perch-0's directory; or none
    void (*lay_out)(const test_support::Home&) = nullptr;
    bool session_ended = true;
  } rows[] = {
      {"the perch's directory cannot be opened: EIO", "openat:error=EIO"},
      {"the perch's directory cannot be opened: EMFILE", "openat:error=EMFILE"},
      {"the perch's directory cannot be opened: ENOMEM", "openat:error=ENOMEM"},
      {"the perch's directory cannot be opened: EACCES", "openat:error=EACCES"},
      // A backup that snapshots with hard links: murl will not write the spool, but reads it.
      {"the spool has another link", {}, link_the_spool_elsewhere},
      {"the spool has another link, and its session goes on", {}, link_the_spool_elsewhere, false},
  };
  // strace's rows hold the static murl that users run: a sanitizer build cannot run under it.
  const bool traceable = !hostile::is_dynamically_linked(hostile::murl_path());
  for (const auto& row : rows) {
    const std::string label(row.label);
    if (!row.inject.empty() && !traceable) {
      std::cout << label << ": not checkable here: murl is linked dynamically\n";
      continue;
    }
    const auto home = home_with_sessions(2);
    const auto spool = caserun::require_ok(
        test_support::Spool::create(test_support::spool_path(home.path(), perch_name(0))));
    caserun::require_ok(spool.execute(
        std::string(test_support::kMessagesTable) +
            "CREATE TABLE delivered_once (key TEXT PRIMARY KEY) WITHOUT ROWID; INSERT "
            "INTO messages (from_id, body) VALUES ('version-change', 'the notice'); INSERT INTO "
            "delivered_once VALUES (?1)",
        kToken));
    home.write(".murl-delivery", std::string(kToken) + "\n1.10.9\n1.10.10\n" + perch_name(0));
    if (row.session_ended) fs::remove(home.path() / "murlery" / perch_name(0) / "ready");
    if (row.lay_out) row.lay_out(home);

    if (!row.inject.empty()) {
      auto command =
          hostile::hook_idle_command(home.path(), home.path(), session_payload(1),
                                     {"strace", "-f", "-qq", "-o", "/dev/null", "-P",
                                      (home.path() / "murlery" / perch_name(0)).string(), "-e",
                                      "inject=" + std::string(row.inject), hostile::murl_path()});
      const auto failing = hostile::run_as_host(command, label + ": the Stop whose look-up fails");
      CHECK_MSG(failing.standard_error.contains("cannot tell whether it holds the notice"),
                label + ": the diagnostic: " + failing.standard_error);
      CHECK_EQ(notices_in_home(home, 2), std::size_t{1}, label + ": notices after that Stop");
      CHECK_EQ(sentinel(home), file_snapshot(kOldSentinel), label + ": the sentinel after it");
    }
    stop(home, 1, label + ": the next Stop");
    CHECK_EQ(notices_in_home(home, 2), std::size_t{1}, label + ": notices in the end");
    CHECK_EQ(sentinel(home), file_snapshot(kNewSentinel), label + ": the sentinel in the end");
  }
}

}  // namespace
