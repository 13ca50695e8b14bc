// The idle hook's outcome table: for every situation, what it announces and what it leaves in
// the sentinel, the spool and the psyche perch.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "murl/delivery.h"
#include "murl/hook_idle.h"
#include "murl/version_remind.h"
#include "spool/spool.h"
#include "test_support/fixture_changelog.h"
#include "test_support/home_fixture.h"
#include "unlock_fault.h"

namespace {

using murl::HookOutcome;
using test_support::Home;
using test_support::perch_record;

constexpr std::string_view kSentinel = "last-seen-version.json";
constexpr std::string_view kOld = R"({"version":"1.10.9"})";
constexpr std::string_view kCurrent = R"({"version":"1.10.10"})";

enum class Perches { plain, none, live_with_psyche, live_alone, spool_is_directory };

struct Scenario {
  std::string_view name;
  Perches perches;
  std::optional<std::string_view> sentinel = std::nullopt;  // none: no sentinel file
  bool stop_hook_active = false;
  bool echo_commune = false;
  HookOutcome outcome = HookOutcome::failed;
  std::optional<std::string_view> sentinel_after = std::nullopt;  // none: must be absent
  std::int64_t rows = 0;
  bool psyche_marker = false;
};

const Scenario kScenarios[] = {
    {"stop hook active", Perches::plain, kOld, true, false, HookOutcome::stop_hook_active, kOld},
    {"echo commune run", Perches::plain, kOld, false, true, HookOutcome::echo_commune, kOld},
    {"no perch", Perches::none, kOld, false, false, HookOutcome::no_perch, kOld},
    {"no perch, no sentinel", Perches::none, std::nullopt, false, false, HookOutcome::no_perch,
     std::nullopt},
    {"equal", Perches::plain, kCurrent, false, false, HookOutcome::unchanged, kCurrent},
    {"equal, other layout kept", Perches::plain, "{ \"version\": \"1.10.10\" }\n", false, false,
     HookOutcome::unchanged, "{ \"version\": \"1.10.10\" }\n"},
    {"no sentinel", Perches::plain, std::nullopt, false, false, HookOutcome::first_install,
     kCurrent},
    {"shell substitution", Perches::plain, R"x({"version":"$(echo pwned)"})x", false, false,
     HookOutcome::first_install, kCurrent},
    {"garbage", Perches::plain, "not-json-at-all-just-garbage", false, false,
     HookOutcome::first_install, kCurrent},
    {"newer sentinel", Perches::plain, R"({"version":"2.0.0"})", false, false,
     HookOutcome::newer_sentinel, R"({"version":"2.0.0"})"},
    {"older", Perches::plain, kOld, false, false, HookOutcome::announced, kCurrent, 1},
    {"spool cannot be written", Perches::spool_is_directory, kOld, false, false,
     HookOutcome::failed, kOld},
    {"live, equal", Perches::live_with_psyche, kCurrent, false, false, HookOutcome::unchanged,
     kCurrent, 0, true},
    {"live, first install", Perches::live_with_psyche, std::nullopt, false, false,
     HookOutcome::first_install, kCurrent, 0, true},
    {"live, announced", Perches::live_with_psyche, kOld, false, false, HookOutcome::announced,
     kCurrent, 1, false},
    {"live without psyche", Perches::live_alone, kCurrent, false, false, HookOutcome::unchanged,
     kCurrent},
};

void lay_out(const Home& home, Perches perches) {
  switch (perches) {
    case Perches::none:
      return;
    case Perches::plain:
      home.add_perch("owner", perch_record("s"));
      return;
    case Perches::spool_is_directory:
      home.add_perch("owner", perch_record("s"));
      std::filesystem::create_directory(home.path() / "murlery/owner/spool.db");
      return;
    case Perches::live_with_psyche:
      home.add_perch("owner-psyche", perch_record("psyche-session", "psyche"));
      [[fallthrough]];
    case Perches::live_alone:
      home.add_perch("owner", perch_record("s", "live"));
      return;
  }
}

murl::HookInputs inputs_for(const Home& home, const Scenario& scenario) {
  return {
      .payload = {.session_id = "s", .stop_hook_active = scenario.stop_hook_active, .problem = {}},
      .home = home.path(),
      .plugin_root = home.path(),
      .current_version = *murl::parse_semver("1.10.10"),
      .echo_commune = scenario.echo_commune};
}

// The Stop of `session`, in a home whose perches the case laid out itself.
murl::HookInputs stop_of(const Home& home, std::string session) {
  auto inputs = inputs_for(home, {.name = "stop", .perches = Perches::plain});
  inputs.payload.session_id = std::move(session);
  return inputs;
}

murl::Deadline far_deadline() { return murl::Deadline::after(std::chrono::seconds(10)); }

murl::HookResult run_hook(const murl::HookInputs& inputs) {
  return murl::hook_idle(inputs, far_deadline());
}

CASERUN_CASE("hook_idle::outcome_table") {
  for (const auto& scenario : kScenarios) {
    const Home home;
    const std::string name(scenario.name);
    lay_out(home, scenario.perches);
    home.write("CHANGELOG.md", test_support::kFixtureChangelog);
    if (scenario.sentinel) home.write(kSentinel, *scenario.sentinel);

    const auto result = run_hook(inputs_for(home, scenario));

    CHECK_EQ(static_cast<int>(result.outcome), static_cast<int>(scenario.outcome),
             name + ": outcome (" + result.diagnostic + ")");
    CHECK_EQ(home.read(kSentinel).value_or("<absent>"),
             std::string(scenario.sentinel_after.value_or("<absent>")), name + ": sentinel");
    CHECK_EQ(home.version_change_rows("owner"), scenario.rows, name + ": spool rows");
    CHECK_EQ(home.exists("murlery/owner-psyche/.more-done"), scenario.psyche_marker,
             name + ": psyche marker");
    CHECK_EQ(home.exists("murlery/owner/.more-done"), false, name + ": live perch marker");
    CHECK_EQ(result.diagnostic.empty(), scenario.outcome != HookOutcome::failed,
             name + ": diagnostic only on failure: " + result.diagnostic);
  }
}

// A run whose scan for the session's perch runs out of time changes nothing, says how far it
// got, and leaves the change to the next Stop.
CASERUN_CASE("hook_idle::a_scan_out_of_time_gives_up_quietly") {
  const Home home;
  home.add_perch("owner", perch_record("s"));
  home.write(kSentinel, kOld);
  const Scenario scenario{.name = "late", .perches = Perches::plain};
  const auto late =
      murl::hook_idle(inputs_for(home, scenario), murl::Deadline::after(std::chrono::seconds(0)));
  CHECK_EQ(static_cast<int>(late.outcome), static_cast<int>(HookOutcome::scan_gave_up),
           "outcome (" + late.diagnostic + ")");
  CHECK_MSG(late.diagnostic.contains("after looking at 0 entries of murlery") &&
                late.diagnostic.contains("the next Stop goes on from there"),
            late.diagnostic);
  CHECK_EQ(home.read(kSentinel).value_or("<absent>"), std::string(kOld), "sentinel");
  CHECK_EQ(home.version_change_rows("owner"), 0, "spool rows");
  CHECK(run_hook(inputs_for(home, scenario)).outcome == HookOutcome::announced);
}

CASERUN_CASE("hook_idle::announces_a_change_once") {
  const Home home;
  home.add_perch("owner", perch_record("s"));
  home.write(kSentinel, kOld);
  const Scenario scenario{
      .name = "twice", .perches = Perches::plain, .outcome = HookOutcome::announced};
  CHECK(run_hook(inputs_for(home, scenario)).outcome == HookOutcome::announced);
  CHECK(run_hook(inputs_for(home, scenario)).outcome == HookOutcome::unchanged);
  CHECK_EQ(home.version_change_rows("owner"), 1, "rows after two runs");
}

// A version recorded again by version-remind is a new sentinel: the change is announced again.
CASERUN_CASE("hook_idle::announces_again_after_a_rollback") {
  const Home home;
  home.add_perch("owner", perch_record("s"));
  home.write(kSentinel, kOld);
  const Scenario scenario{.name = "rollback", .perches = Perches::plain};
  CHECK(run_hook(inputs_for(home, scenario)).outcome == HookOutcome::announced);
  caserun::require_ok(murl::version_remind(home.path(), "1.10.9", far_deadline()));
  CHECK(run_hook(inputs_for(home, scenario)).outcome == HookOutcome::announced);
  CHECK_EQ(home.version_change_rows("owner"), 2, "rows after announce, rollback, announce");
}

// Without a changelog the notice still goes out, with one step and unknown dates.
CASERUN_CASE("hook_idle::announces_without_a_plugin_root") {
  const Home home;
  home.add_perch("owner", perch_record("s"));
  home.write(kSentinel, R"({"version":"1.10.5"})");
  const Scenario scenario{
      .name = "no root", .perches = Perches::plain, .outcome = HookOutcome::announced};
  auto inputs = inputs_for(home, scenario);
  inputs.plugin_root.reset();
  CHECK(run_hook(inputs).outcome == HookOutcome::announced);
  CHECK_EQ(home.version_change_rows("owner"), 1, "rows");
}

// Perches owner-a (session a) and owner-b (session b), the old sentinel, and a delivery of
// 1.10.9 -> 1.10.10 recorded for owner-a, as a run of session a that ended half-way leaves them:
// its notice committed there already, or not.
void lay_out_a_delivery_for_a(const Home& home, bool committed_before) {
  home.add_perch("owner-a", perch_record("a"));
  home.add_perch("owner-b", perch_record("b"));
  home.write(kSentinel, kOld);
  const auto delivery = caserun::require_ok(
      murl::new_delivery(*murl::parse_semver("1.10.9"), *murl::parse_semver("1.10.10"), "owner-a"));
  caserun::require_ok(murl::record_delivery(home.path(), delivery));
  if (committed_before) {
    caserun::require_ok(murl::enqueue_message_once(home.path() / "murlery/owner-a/spool.db",
                                                   delivery.token, "version-change", "body",
                                                   std::chrono::seconds(1)));
  }
}

// A run that ended between recording a delivery and removing the record, in one session's Stop,
// is finished by the next Stop of another session: into the perch it was for, under its token, so
// that a notice committed before the end is not sent again.
CASERUN_CASE("hook_idle::finishes_a_delivery_begun_in_another_perch") {
  for (const bool committed_before : {true, false}) {
    const std::string label = committed_before ? "committed before" : "not committed before";
    const Home home;
    lay_out_a_delivery_for_a(home, committed_before);
    auto inputs = stop_of(home, "b");
    const auto result = run_hook(inputs);
    CHECK_EQ(static_cast<int>(result.outcome), static_cast<int>(HookOutcome::announced),
             label + ": outcome (" + result.diagnostic + ")");
    CHECK_EQ(home.version_change_rows("owner-a"), 1, label + ": notices in the first perch");
    CHECK_EQ(home.version_change_rows("owner-b"), 0, label + ": notices in the second perch");
    CHECK_EQ(home.read(kSentinel).value_or("<absent>"), std::string(kCurrent), label);
    CHECK_MSG(!home.exists(".murl-delivery"), label + ": the record is removed");
  }
}

// A delivery recorded for a perch that can no longer take it (its session ended, its spool is no
// database) goes to the perch of the session that stops, under the same token, once it is certain
// that the notice is not in the recorded perch; a notice already there is not sent again.
CASERUN_CASE("hook_idle::moves_a_delivery_its_perch_cannot_take") {
  const struct {
    std::string_view label;
    void (*break_perch)(const Home& home);
    bool committed_before = false;
  } rows[] = {
      {"its session ended",
       [](const Home& home) { std::filesystem::remove(home.path() / "murlery/owner-a/ready"); }},
      {"its session ended after the commit",
       [](const Home& home) { std::filesystem::remove(home.path() / "murlery/owner-a/ready"); },
       true},
      {"its spool is a directory",
       [](const Home& home) {
         std::filesystem::create_directory(home.path() / "murlery/owner-a/spool.db");
       }},
      {"its spool is no database",
       [](const Home& home) { home.write("murlery/owner-a/spool.db", std::string(8192, 'x')); }},
      {"its spool is a link",
       [](const Home& home) {
         std::filesystem::create_symlink(home.path() / "elsewhere.db",
                                         home.path() / "murlery/owner-a/spool.db");
       }},
      {"its directory is gone",
       [](const Home& home) { std::filesystem::remove_all(home.path() / "murlery/owner-a"); }},
  };
  for (const auto& row : rows) {
    const std::string label(row.label);
    const Home home;
    lay_out_a_delivery_for_a(home, row.committed_before);
    row.break_perch(home);
    auto inputs = stop_of(home, "b");
    const auto result = run_hook(inputs);
    CHECK_EQ(static_cast<int>(result.outcome), static_cast<int>(HookOutcome::announced),
             label + ": outcome (" + result.diagnostic + ")");
    CHECK_EQ(home.version_change_rows("owner-b"), row.committed_before ? 0 : 1,
             label + ": notices in the perch of the session that stopped");
    CHECK_EQ(home.read(kSentinel).value_or("<absent>"), std::string(kCurrent), label);
    CHECK_MSG(!home.exists(".murl-delivery"), label + ": the record is removed");
    CHECK_MSG(!home.exists("elsewhere.db"), label + ": nothing written through a link");
    inputs.payload.session_id = "a";
    run_hook(inputs);
    CHECK_EQ(home.version_change_rows("owner-b"), row.committed_before ? 0 : 1,
             label + ": notices after a later Stop");
  }
}

// A session still on the old version finishes a delivery to the newer one that a newer session
// left half-done only where its notice is committed; otherwise the record goes, and the newer
// session announces its own change at its next Stop.
CASERUN_CASE("hook_idle::finishes_a_newer_version_s_delivery_only_once_committed") {
  for (const bool committed_before : {true, false}) {
    const std::string label = committed_before ? "committed before" : "not committed before";
    const Home home;
    lay_out_a_delivery_for_a(home, committed_before);
    auto old_session = stop_of(home, "b");
    old_session.current_version = *murl::parse_semver("1.10.9");
    run_hook(old_session);
    CHECK_EQ(home.read(kSentinel).value_or("<absent>"),
             std::string(committed_before ? kCurrent : kOld), label + ": the sentinel");
    CHECK_MSG(!home.exists(".murl-delivery"), label + ": the record is removed");

    auto new_session = stop_of(home, "a");
    run_hook(new_session);
    CHECK_EQ(home.version_change_rows("owner-a") + home.version_change_rows("owner-b"), 1,
             label + ": notices in the home");
  }
}

// A record that cannot be finished as it stands is dropped, and the change goes to this session.
CASERUN_CASE("hook_idle::drops_a_record_it_cannot_finish") {
  const struct {
    std::string_view label;
    std::string_view from;
    std::string_view perch;
    std::string_view to = "1.10.10";
  } rows[] = {
      {"its perch is gone", "1.10.9", "gone"},
      {"it names another change", "1.10.8", "owner"},
      {"it is a downgrade", "1.10.9", "owner", "1.0.0"},
      {"it is of no change", "1.10.9", "owner", "1.10.9"},
      {"it is to a version newer than this murl's, and not committed", "1.10.9", "owner", "9.9.9"}};
  for (const auto& row : rows) {
    const std::string label(row.label);
    const Home home;
    home.add_perch("owner", perch_record("s"));
    home.write(kSentinel, kOld);
    caserun::require_ok(murl::record_delivery(
        home.path(),
        caserun::require_ok(murl::new_delivery(
            *murl::parse_semver(row.from), *murl::parse_semver(row.to), std::string(row.perch)))));
    const auto result = run_hook(inputs_for(home, {.name = "s", .perches = Perches::plain}));
    CHECK_EQ(static_cast<int>(result.outcome), static_cast<int>(HookOutcome::announced),
             label + ": outcome (" + result.diagnostic + ")");
    CHECK_EQ(home.version_change_bodies("owner").size(), std::size_t{1}, label + ": notices");
    const auto notice = home.version_change_bodies("owner").front();
    CHECK_MSG(notice.contains("<old>1.10.9</old>") && notice.contains("<new>1.10.10</new>"),
              label + ": the notice is of the change the sentinel shows");
    CHECK_MSG(!home.exists(".murl-delivery"), label + ": the record is removed");
  }
}

// A commit that reports an error after it took effect has still delivered the notice: the run
// completes the delivery, and no Stop of another session announces the change again.
CASERUN_CASE("hook_idle::a_commit_that_errs_after_it_took_effect_is_not_announced_again") {
  const Home home;
  home.add_perch("owner-a", perch_record("a"));
  home.add_perch("owner-b", perch_record("b"));
  home.write(kSentinel, kOld);
  auto inputs = stop_of(home, "a");
  {
    const murl_checks::UnlockFaultAfterCommit fault;
    const auto result = run_hook(inputs);
    CHECK_MSG(fault.injected(), "the fault was not injected: " + result.diagnostic);
  }
  inputs.payload.session_id = "b";
  run_hook(inputs);
  CHECK_EQ(home.version_change_rows("owner-a") + home.version_change_rows("owner-b"), 1,
           "notices in the home");
  CHECK_EQ(home.read(kSentinel).value_or("<absent>"), std::string(kCurrent), "the sentinel");
}

// A delivery whose first commit failed leaves no record: no later Stop waits on that perch.
CASERUN_CASE("hook_idle::a_failed_first_commit_leaves_no_record") {
  const Home home;
  home.add_perch("owner-a", perch_record("a"));
  home.add_perch("owner-b", perch_record("b"));
  std::filesystem::create_directory(home.path() / "murlery/owner-a/spool.db");
  home.write(kSentinel, kOld);
  auto inputs = stop_of(home, "a");
  CHECK(run_hook(inputs).outcome == HookOutcome::failed);
  CHECK_MSG(!home.exists(".murl-delivery"), "the record is removed");
  inputs.payload.session_id = "b";
  CHECK(run_hook(inputs).outcome == HookOutcome::announced);
  CHECK_EQ(home.version_change_rows("owner-b"), 1, "notices in the second perch");
}

// What stands at the sentinel's path and records nothing is replaced, not written through: a
// first install, where before every Stop failed for good.
CASERUN_CASE("hook_idle::a_sentinel_that_is_a_loop_of_links_is_replaced") {
  const Home home;
  home.add_perch("owner", perch_record("s"));
  std::filesystem::create_symlink(kSentinel, home.path() / kSentinel);
  const auto result = run_hook(inputs_for(home, {.name = "s", .perches = Perches::plain}));
  CHECK(result.outcome == HookOutcome::first_install);
  CHECK(!std::filesystem::is_symlink(home.path() / kSentinel));
  CHECK_EQ(home.version_change_rows("owner"), 0, "notices");
}

// Another run that holds the home past the deadline is not waited for; nothing is touched.
CASERUN_CASE("hook_idle::gives_way_to_a_run_that_holds_the_home") {
  const Home home;
  home.add_perch("owner", perch_record("s"));
  home.write(kSentinel, kOld);
  const int holder = ::open(home.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  CHECK(holder >= 0 && ::flock(holder, LOCK_EX) == 0);
  const auto result = murl::hook_idle(inputs_for(home, {.name = "s", .perches = Perches::plain}),
                                      murl::Deadline::after(std::chrono::milliseconds(50)));
  ::close(holder);
  CHECK(result.outcome == HookOutcome::busy);
  CHECK_EQ(home.read(kSentinel).value_or("<absent>"), std::string(kOld), "sentinel");
  CHECK_EQ(home.version_change_rows("owner"), 0, "notices");
}

}  // namespace
