/*
 * Carries out a history's steps on a real directory tree, with real processes as instances and
 * real runs of murl, and hands what came of each Stop or remind to the reference model. Such a
 * step looks at the home, runs murl, checks its exit status and standard output, then looks again
 * and lets the model judge the two looks. The other steps change the disk and the tables of
 * processes and frozen notice counts kept here. Paths are built from the plan's perches, so the
 * plan passed in must match the disk at that moment.
 */
#include "live_home.h"

#include <fcntl.h>
#include <rapidcheck.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "caserun/check.h"
#include "hostile/file_tree.h"
#include "hostile/murl_run.h"
#include "hostile/power_loss_states.h"
#include "hostile/recorded_run.h"
#include "process/command.h"
#include "support/whole_file.h"
#include "test_support/fixture_changelog.h"
#include "test_support/idle_hook.h"
#include "test_support/spool.h"

// POSIX leaves this declaration to the program; the sleepers are given the whole environment
// through it.
extern char** environ;

namespace model {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSentinel = "last-seen-version.json";
constexpr std::string_view kRecord = ".murl-delivery";

// The host's record of a perch's instance, its members in the host's order.
std::string perch_record(const std::string& name, const std::string& session, pid_t pid,
                         const std::string& started) {
  // The ordered type keeps members as inserted; the plain one would sort them by key and put
  // "mode" first and "started" last.
  nlohmann::ordered_json record;
  record["murl_id"] = name;
  record["started"] = started;
  record["pid"] = pid;
  record["mode"] = "listen";
  record["session_id"] = session;
  return record.dump();
}

// A time as the host writes an instance's start, local and with its zone.
std::string host_time(std::chrono::system_clock::time_point when) {
  const auto seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  // Date and time take 19 characters, which leaves ample room for a space and the zone's
  // abbreviation.
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z", &local);
  return text;
}

// A real process gives the record a pid that is alive and has a start time of its own. It sleeps
// for 100000 seconds, over 27 hours, so it does not end by itself within a history; whoever starts
// it must see that it reaches end_process.
pid_t start_sleeper() {
  pid_t pid = 0;
  // Arrays rather than literals, because posix_spawn takes its arguments as pointers to non-const
  // characters.
  char program[] = "/bin/sleep";
  char duration[] = "100000";
  char* argv[] = {program, duration, nullptr};
  const int error = ::posix_spawn(&pid, program, nullptr, nullptr, argv, environ);
  CHECK_MSG(error == 0, "start an instance: " + std::string(std::strerror(error)));
  return pid;
}

// The wait matters as much as the kill: an unreaped child stays a zombie whose pid still exists,
// so a crashed instance could pass for a living one. It works for this process's own children
// only, so pid 1 must not come here.
void end_process(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// The session goes in unescaped, so it must hold no quote, backslash or control character.
std::string payload(const std::string& session) { return R"({"session_id":")" + session + R"("})"; }

// strace in front of murl, stopping, failing or slowing the run as `fault` says.
std::vector<std::string> runner_for(const Fault& fault) {
  // A delay takes precedence over an error, and an error over the kill. A delay has no `when` and
  // so strikes every matching call; the others strike one. With `when` 3, an error of EIO gives
  // "error=EIO:when=3" and an empty one "signal=KILL:when=3".
  std::string action = fault.delay_us > 0 ? "delay_enter=" + std::to_string(fault.delay_us)
                       : fault.error.empty()
                           ? "signal=KILL:when=" + std::to_string(fault.when)
                           : "error=" + fault.error + ":when=" + std::to_string(fault.when);
  return hostile::strace_injecting(fault.call, action);
}

// `runner` is a program and its own arguments, put in front of murl's path and arguments:
// {"strace", "-f"} with {"hook-idle"} runs strace -f, then murl's path, then hook-idle. An empty
// runner starts murl directly.
process::Command murl_command(const fs::path& home, const std::string& current,
                              const std::vector<std::string>& arguments,
                              const std::vector<std::string>& runner) {
  process::Command command(runner.empty() ? hostile::murl_path() : runner.front());
  for (std::size_t i = 1; i < runner.size(); ++i) command.arg(runner[i]);
  if (!runner.empty()) command.arg(hostile::murl_path());
  for (const auto& argument : arguments) command.arg(argument);
  for (auto& [name, value] : test_support::hook_idle_environment(home, home, current)) {
    if (value) {
      command.env(name, *value);
    } else {
      // A name listed without a value has to be absent from murl's environment, which is not the
      // same as set to nothing.
      command.env_remove(name);
    }
  }
  return std::move(command.deadline(hostile::kHangBound));
}

process::Command stop_command(const fs::path& home, const std::string& current,
                              const std::string& session, const std::vector<std::string>& runner) {
  auto command = murl_command(home, current, {"hook-idle"}, runner);
  return std::move(command.payload(payload(session)));
}

// What every run owes its host that strace's kill leaves it: nothing on standard output, and an
// end within the bound; a run that was not killed exits 0.
void judge_faulty_run(const process::RunOutput& output, const std::string& label, bool may_die) {
  // strace ends as the program it traced ended, by the same signal if there was one, so this
  // status speaks for murl even behind a runner.
  const auto status = process::debug_form(output.status);
  if (status != "exit status: 0" && !(may_die && status == "signal: 9 (SIGKILL)")) {
    RC_FAIL(label + ": " + status + " (standard error: " + output.standard_error + ")");
  }
  if (!output.standard_output.empty())
    RC_FAIL(label + ": standard output " + output.standard_output);
  if (output.overrun) RC_FAIL(label + ": still running at the hang bound");
}

// Zero means that no notice can be there: no file, or no table yet. None means that the spool is
// there but could not be opened or queried. Callers treat the two differently: `look` fails the
// history on none for a planned perch, while the crowd's spools and those about to be frozen count
// as 0.
std::optional<long> notices_at(const fs::path& spool) {
  std::error_code error;
  if (!fs::exists(spool, error)) return 0;
  auto opened = test_support::Spool::open(spool);
  if (!opened) return std::nullopt;
  // A spool made by a run stopped before it made its table holds no notice.
  const auto tables = opened->integer("SELECT count(*) FROM sqlite_master WHERE name = 'messages'");
  if (!tables) return std::nullopt;
  if (*tables == 0) return 0;
  auto count = opened->integer("SELECT count(*) FROM messages WHERE from_id = 'version-change'");
  if (!count) return std::nullopt;
  return *count;
}

// Whether a delivery record names `directory`'s perch (`name`), by its name or by the identity
// on its first line ("<token> <device> <inode>", then " committed" once its notice is), and does
// not say its notice is committed: then a notice in that spool is owed again once it goes.
bool names_uncommitted(const std::string& record, const fs::path& directory,
                       const std::string& name) {
  std::istringstream lines(record);
  std::string first;
  std::string line;
  for (int i = 0; i < 4; ++i) {
    // A record of fewer than four lines, an empty one included, names no perch. After the loop
    // `line` holds the fourth line, the perch's name.
    if (!std::getline(lines, line)) return false;
    if (i == 0) first = line;
  }
  std::istringstream words(first);
  std::string token;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::string mark;
  // From "t 5 77 committed" the mark is read and the answer is no. From "t 5 77" the mark stays
  // empty, and a directory with device 5 and inode 77 matches even if it was renamed since the
  // record was written.
  words >> token >> device >> inode >> mark;
  if (mark == "committed") return false;
  struct stat info {};
  const bool same = ::lstat(directory.c_str(), &info) == 0 &&
                    static_cast<std::uint64_t>(info.st_dev) == device &&
                    static_cast<std::uint64_t>(info.st_ino) == inode;
  return line == name || same;
}

}  // namespace

// Tests the fields in the same order as runner_for, so the label names the fault really injected:
// EIO on the third write reads "failed with EIO at write #3".
std::string describe(const Fault& fault) {
  if (fault.delay_us > 0) return "each " + fault.call + " slowed";
  return (fault.error.empty() ? "killed at " : "failed with " + fault.error + " at ") + fault.call +
         " #" + std::to_string(fault.when);
}

LiveHome::LiveHome(const Plan& plan)
    : away_(caserun::require_ok(caserun::TempDir::create("murl-away-"))),
      model_(std::string(kVersions[4])) {
  home_.write("CHANGELOG.md", test_support::kFixtureChangelog);
  // Has to name the version the model was started with, 1.10.9. That is one release behind the
  // plan's default current version, 1.10.10.
  home_.write(kSentinel, R"({"version":")" + std::string(kVersions[4]) + R"("})");
  fs::create_directories(home_.path() / "murlery");
  for (const auto& perch : plan.perches) make_perch(perch);
}

// Write permission comes back first, since the entries of a read-only home could not be removed.
// The error goes into a variable because a destructor must not throw. Both tables are emptied of
// processes, or sleepers would outlive the history.
LiveHome::~LiveHome() {
  std::error_code error;
  fs::permissions(home_.path(), fs::perms::owner_all, fs::perm_options::add, error);
  for (const auto& [id, pid] : instances_) end_process(pid);
  for (const auto pid : others_) end_process(pid);
}

// Goes by the place and name in `perch`, so a step that moves or renames a directory needs the
// perch as it was before the step. A removed perch still gets its path in murlery.
fs::path LiveHome::directory_of(const PerchPlan& perch) const {
  return (perch.place == Place::away ? away_.path() : home_.path() / "murlery") / perch.name;
}

void LiveHome::write_record(const PerchPlan& perch, pid_t pid, const std::string& started) const {
  caserun::require_ok(support::write_file(directory_of(perch) / "info.json",
                                          perch_record(perch.name, perch.session, pid, started)));
}

// The sleeper comes first because the record needs its pid, and the directory must exist before
// the record and the marker can be written into it.
void LiveHome::make_perch(const PerchPlan& perch) {
  const auto pid = start_sleeper();
  instances_[perch.id] = pid;
  fs::create_directories(directory_of(perch));
  write_record(perch, pid, host_time(std::chrono::system_clock::now()));
  set_ready(perch, perch.ready);
}

// Readiness is the marker's existence, not its content. Removing a marker that is not there is no
// error, so either state may be set twice.
void LiveHome::set_ready(const PerchPlan& perch, bool ready) const {
  const auto marker = directory_of(perch) / "ready";
  if (ready) {
    caserun::require_ok(support::write_file(marker, ""));
  } else {
    fs::remove(marker);
  }
}

// Only the directory's name changes: its inode stays, the instance runs on, and info.json still
// gives the old name as murl_id.
void LiveHome::rename(const PerchPlan& perch, const std::string& to) const {
  fs::rename(directory_of(perch), home_.path() / "murlery" / to);
}

// The record check and the count both need the directory at its old path, so they precede the
// move. From then on `look` reports the frozen count and does not open the spool.
void LiveHome::move_out(const PerchPlan& perch) {
  forget_recorded_notice(perch);
  frozen_[perch.id] = notices_at(directory_of(perch) / "spool.db").value_or(0);
  fs::rename(directory_of(perch), away_.path() / perch.name);
}

// Call this before the perch's directory is moved, removed or damaged: the match may rest on the
// directory's inode, which must still be found at its path. A missing record reads as empty and
// leaves the model as it is.
void LiveHome::forget_recorded_notice(const PerchPlan& perch) {
  if (names_uncommitted(home_.read(kRecord).value_or(""), directory_of(perch), perch.name)) {
    model_.recorded_notice_lost();
  }
}

// The instance is ended too, or it would run on without a perch until the history's end.
void LiveHome::remove(const PerchPlan& perch) {
  forget_recorded_notice(perch);
  crash(perch);
  fs::remove_all(directory_of(perch));
}

void LiveHome::damage(const PerchPlan& perch) {
  forget_recorded_notice(perch);
  const auto spool = directory_of(perch) / "spool.db";
  // Counted while the spool can still be read; afterwards `look` repeats this number where opening
  // the garbage would fail the history.
  frozen_[perch.id] = notices_at(spool).value_or(0);
  // The header stays; the first page behind it is garbage, as a torn disk leaves it.
  auto read = support::read_file(spool);
  // A perch without a readable spool gets one made from SQLite's 16-byte signature. The length is
  // given because the signature ends in a NUL, which a plain literal would lose.
  auto bytes = read ? std::move(*read) : std::string("SQLite format 3\0", 16);
  bytes.resize(std::max<std::size_t>(bytes.size(), 4096), '\0');
  // SQLite's file header is 100 bytes long, so the garbage starts right behind it. The pattern is
  // fixed, so a replay damages the spool alike: byte 100 becomes 0xa5 ^ 0x64 = 0xc1.
  for (std::size_t i = 100; i < 4096; ++i) bytes[i] = static_cast<char>(0xa5 ^ i);
  caserun::require_ok(support::write_file(spool, bytes));
}

// The entry goes with the process, because a reaped pid may be given to another process and the
// destructor would then kill that one. For a perch whose instance has already gone this does
// nothing.
void LiveHome::crash(const PerchPlan& perch) {
  if (const auto it = instances_.find(perch.id); it != instances_.end()) {
    end_process(it->second);
    instances_.erase(it);
  }
}

void LiveHome::reuse_pid(const PerchPlan& perch, bool pid_one) {
  crash(perch);
  // Pid 1 is entered in neither table, so nothing here tries to kill it. A sleeper goes to
  // `others_` rather than `instances_`: it is not the perch's instance, and a later crash of the
  // perch must leave it running.
  pid_t pid = 1;
  if (!pid_one) {
    pid = start_sleeper();
    others_.push_back(pid);
  }
  const auto long_ago = std::chrono::system_clock::now() - std::chrono::hours(24 * 365 * 20);
  write_record(perch, pid, host_time(long_ago));
  // The record stays as the crashed instance wrote it, long before the process that has its pid
  // now started.
  const timespec times[2] = {{std::chrono::system_clock::to_time_t(long_ago), 0},
                             {std::chrono::system_clock::to_time_t(long_ago), 0}};
  // Has to follow write_record, since writing the file sets its modification time to now.
  CHECK(::utimensat(AT_FDCWD, (directory_of(perch) / "info.json").c_str(), times, 0) == 0);
}

// Each perch has a session of its own, crowd-0, crowd-1 and so on, so none competes for a planned
// session. Names start at q1000 on each call, so a second call would give the same ones again.
void LiveHome::crowd(int perches) {
  for (int i = 0; i < perches; ++i) {
    const auto name = "q" + std::to_string(1000 + i);
    home_.add_perch(name, perch_record(name, "crowd-" + std::to_string(i), 1, "-"));
    crowd_.push_back(name);
  }
}

// Changes the home's top directory alone: entries directly in it can no longer be created,
// replaced or removed, while murlery and the perches below keep their permissions.
void LiveHome::set_read_only(bool read_only) const {
  fs::permissions(home_.path(), fs::perms::owner_write,
                  read_only ? fs::perm_options::remove : fs::perm_options::add);
}

// Perches come from `plan`, so the looks before and after a run must be given the same one for
// their counts to be comparable.
Seen LiveHome::look(const Plan& plan) const {
  Seen seen;
  const auto path = home_.path() / kSentinel;
  seen.sentinel_text = home_.read(kSentinel).value_or("");
  struct stat status {};
  seen.sentinel_file = seen.sentinel_text;
  if (::lstat(path.c_str(), &status) == 0)
    seen.sentinel_file += "@" + std::to_string(status.st_ino);
  // With exceptions turned off, a missing, empty or torn sentinel parses to a discarded value,
  // which is no object, and `sentinel` stays none.
  const auto json = nlohmann::json::parse(seen.sentinel_text, nullptr, false);
  if (json.is_object() && json.contains("version") && json["version"].is_string()) {
    seen.sentinel = json["version"].get<std::string>();
  }
  seen.record = home_.exists(kRecord);
  for (const auto& name : crowd_) {
    const auto spool = home_.path() / "murlery" / name / "spool.db";
    if (fs::exists(spool)) seen.crowd_notices += notices_at(spool).value_or(0);
  }
  for (const auto& perch : plan.perches) {
    if (perch.place == Place::removed) continue;
    // A frozen count is the same in both looks, so such a perch never seems to have gained or lost
    // a notice in a run.
    if (const auto it = frozen_.find(perch.id); it != frozen_.end()) {
      seen.notices[perch.id] = it->second;
      continue;
    }
    const auto count = notices_at(directory_of(perch) / "spool.db");
    if (!count) RC_FAIL("the spool of " + perch.name + " cannot be read");
    seen.notices[perch.id] = *count;
  }
  return seen;
}

// Covers only the directory that moved-out perches stand in. Comparing two of these texts shows
// whether a run reached a perch that is no longer in murlery.
std::string LiveHome::outside() const {
  return hostile::describe_reachable(hostile::read_file_tree(away_.path()));
}

Forecast LiveHome::status(const Plan& plan, const std::string& session) {
  ++runs_;
  const auto output =
      caserun::require_ok(murl_command(home_.path(), plan.current_version,
                                       {"status", "--session", session, "--json"}, {})
                              .run(),
                          "murl status");
  if (process::debug_form(output.status) != "exit status: 0") {
    RC_FAIL("murl status: " + process::debug_form(output.status) + ": " + output.standard_error);
  }
  const auto json = nlohmann::json::parse(output.standard_output, nullptr, false);
  if (!json.is_object() || !json.contains("next_stop")) {
    RC_FAIL("murl status --json printed " + output.standard_output);
  }
  const auto& next = json["next_stop"];
  // Steps that are missing, not an integer or 0 all mean that no release is to be announced.
  const bool steps =
      next.contains("steps") && next["steps"].is_number_integer() && next["steps"].get<long>() > 0;
  return {next.value("action", ""), steps, next.value("text", "")};
}

void LiveHome::stop(const Plan& plan, const std::string& session,
                    const std::optional<Fault>& fault) {
  // Taken before `status` runs, so that a change `status` made to the home would show up in the
  // judgement of the Stop.
  const auto before = look(plan);
  const auto kind = fault ? RunKind::uncertain : RunKind::plain;
  std::optional<Forecast> forecast;
  // What a damaged spool will do to the Stop is not status's to foretell: it reads no spool
  // through SQLite.
  const auto* owner = plan.owner(session);
  if (!fault && !(owner != nullptr && owner->damaged)) forecast = status(plan, session);
  const auto outside_before = outside();
  const auto label = "Stop of " + session + (fault ? ", " + describe(*fault) : "");
  const auto command = stop_command(home_.path(), plan.current_version, session,
                                    fault ? runner_for(*fault) : std::vector<std::string>{});
  ++runs_;
  if (fault) {
    const auto output = caserun::require_ok(command.run(), "strace");
    // Only the killing fault, with neither error nor delay, may end in SIGKILL. After a failed or
    // slowed call the Stop must still exit 0.
    judge_faulty_run(output, label, fault->error.empty() && fault->delay_us == 0);
  } else {
    hostile::run_as_host(command, label);
  }
  if (outside() != outside_before) RC_FAIL(label + " changed files outside the home");
  model_.judge_stop(plan, session, before, look(plan), kind, forecast);
}

void LiveHome::stops_at_once(const Plan& plan) {
  const auto before = look(plan);
  std::vector<std::thread> stops;
  // One slot for each session, all made before the threads start: each thread writes its own slot
  // and the vector is not resized, so no lock is needed.
  std::vector<std::optional<process::RunOutput>> outputs(std::size(kSessions));
  for (std::size_t i = 0; i < std::size(kSessions); ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    stops.emplace_back([&, i] {
      auto output = stop_command(home_.path(), plan.current_version, kSessions[i], {}).run();
      if (output) outputs[i] = std::move(*output);
    });
  }
  for (auto& thread : stops) thread.join();
  runs_ += stops.size();
  // Failures are raised only here, after the joins: RC_FAIL throws, and an exception leaving a
  // thread, or passing threads not yet joined, would end the whole program.
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const auto label = std::string("Stop of ") + kSessions[i] + " among others";
    if (!outputs[i]) RC_FAIL(label + ": could not run murl");
    judge_faulty_run(*outputs[i], label, false);
  }
  model_.judge_stop(plan, std::nullopt, before, look(plan), RunKind::uncertain, std::nullopt);
}

// Lets a Stop run to its end under strace, works out from the trace what a power loss during it
// could have left on disk, and puts one such state in the home's place. `permille` says how far
// into the recorded calls the loss falls, `choice` picks among the states possible there, and
// `seed` steers their sampling.
void LiveHome::power_loss(const Plan& plan, const std::string& session, int permille, int choice,
                          std::uint64_t seed) {
  const auto before = look(plan);
  // Read before the run, because the recorded calls apply to the home as it was then.
  auto tree = hostile::read_file_tree(home_.path());
  const auto trace_directory = caserun::require_ok(caserun::TempDir::create("murl-trace-"));
  const auto trace = trace_directory.path() / "trace";
  // Children are followed, descriptors shown with their paths, and strings printed in hexadecimal.
  // The length limit is raised from strace's default of 32 bytes to 1 MiB, so that written
  // contents are not cut short.
  const std::vector<std::string> tracer{"strace",
                                        "-f",
                                        "-qq",
                                        "-y",
                                        "-xx",
                                        "-s",
                                        "1048576",
                                        "-o",
                                        trace.string(),
                                        "-e",
                                        "trace=%file,%desc,fsync,fdatasync"};
  ++runs_;
  const auto label = "Stop of " + session + ", traced";
  const auto output = caserun::require_ok(
      stop_command(home_.path(), plan.current_version, session, tracer).run(), "strace");
  judge_faulty_run(output, label, false);
  const auto recorded = hostile::read_recorded_run(std::move(tree), home_.path(),
                                                   caserun::require_ok(support::read_file(trace)));
  if (!recorded.outside_home.empty())
    RC_FAIL(label + " wrote outside the home: " + recorded.outside_home.front());
  // Rounds down: with 7 calls, 500 gives point 3. At 1000 the point equals the number of calls.
  // `permille` must not be negative.
  const auto point = recorded.calls.size() * static_cast<std::size_t>(permille) / 1000;
  // Where nothing is uncertain, keeping all and keeping none are one state.
  std::vector<hostile::FileTree> states;
  hostile::for_each_power_loss_state(recorded, hostile::Sampling{0, 1, seed},
                                     [&](const hostile::PowerLossState& state, bool) {
                                       if (state.point == point) states.push_back(state.tree);
                                     });
  if (states.empty()) RC_FAIL("no power-loss state at call " + std::to_string(point));
  // The remainder makes any non-negative choice valid: with 3 states, 7 picks the one at index 1.
  // The check above keeps the divisor from being 0.
  const auto& found = states[static_cast<std::size_t>(choice) % states.size()];
  // murl never writes a perch's record, so a power loss leaves its time as it was: the owner rule
  // weighs an instance's start against it.
  std::vector<std::pair<fs::path, struct stat>> records;
  // The times must be collected before the home is removed and set after it is written anew, since
  // writing gives the files new ones.
  for (const auto& entry : fs::directory_iterator(home_.path() / "murlery")) {
    struct stat info {};
    if (::stat((entry.path() / "info.json").c_str(), &info) == 0) {
      records.emplace_back(entry.path() / "info.json", info);
    }
  }
  fs::remove_all(home_.path());
  hostile::write_file_tree(found, home_.path());
  for (const auto& [path, info] : records) {
    const timespec times[2] = {info.st_atim, info.st_mtim};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  auto after = look(plan);
  // The home was built anew: a sentinel of the same bytes is the one that was there.
  if (after.sentinel_text == before.sentinel_text) after.sentinel_file = before.sentinel_file;
  model_.judge_stop(plan, session, before, after, RunKind::uncertain, std::nullopt);
}

void LiveHome::remind(const Plan& plan, const std::string& version,
                      const std::optional<Fault>& fault) {
  const auto before = look(plan);
  const auto label = "version-remind " + version + (fault ? ", " + describe(*fault) : "");
  ++runs_;
  const auto output = caserun::require_ok(
      murl_command(home_.path(), plan.current_version, {"version-remind", version},
                   fault ? runner_for(*fault) : std::vector<std::string>{})
          .run(),
      label);
  const auto status = process::debug_form(output.status);
  // Unlike a Stop, a remind may report failure by its exit status. The model is told whether it
  // finished, since one that was killed or exited 1 may have left the old sentinel in place.
  const bool completed = status == "exit status: 0";
  if (!completed && !(fault && status == "signal: 9 (SIGKILL)")) {
    // A remind that fails (an injected error, a read-only home) says so and exits 1.
    if (!((plan.home_read_only || fault) && status == "exit status: 1")) {
      RC_FAIL(label + ": " + status + " (standard error: " + output.standard_error + ")");
    }
  }
  if (!output.standard_output.empty())
    RC_FAIL(label + ": standard output " + output.standard_output);
  model_.judge_remind(plan, version, before, look(plan), completed);
}

}  // namespace model
