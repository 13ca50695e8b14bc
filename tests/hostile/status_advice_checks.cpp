// `murl status` where a user cannot guess what to do: each situation gets advice in the text, the
// same words in --json, and the Stop that follows does what it foretold. Without a report, --json
// still prints an object that says why.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "murl_run.h"
#include "support/unique_fd.h"
#include "test_support/fixture_changelog.h"
#include "test_support/home_fixture.h"

namespace {

namespace fs = std::filesystem;

// One row of the table below. Each runs in a fresh home whose one perch, "owner", records the
// session "s", so any other `session` is one that no perch knows.
struct Situation {
  std::string_view label;
  std::string_view sentinel;
  std::string_view session;
  // When false, CLAUDE_PLUGIN_ROOT points at "no-plugin", which is not created; the changelog is
  // still there under "plugin".
  bool plugin_root_exists = true;
  bool lock_held = false;
  // A fragment, looked for inside the line, because the whole line may hold a process number or
  // the path of a temporary home.
  std::string_view advice;  // in the line of the next Stop
  std::string_view action;  // next_stop.action in the JSON
  int notices_after_a_stop = 0;
};

// Sets everything the report depends on, and removes MURL_ECHO_COMMUNE so that a value set where
// the tests run cannot turn the answer into "guarded".
process::Command status_command(const test_support::Home& home, const fs::path& plugin_root,
                                std::string_view session, bool json) {
  process::Command command(hostile::murl_path());
  command.arg("status").arg("--session").arg(std::string(session));
  if (json) command.arg("--json");
  command.env("QOB_HOME", home.path().string())
      .env("CLAUDE_PLUGIN_ROOT", plugin_root.string())
      .env("QOB_OVERRIDE_PKG_VERSION", std::string(hostile::kCurrentVersion))
      .env_remove("MURL_ECHO_COMMUNE");
  return command;
}

// The value of the line `label: ...` of `text`; empty when there is none.
std::string line_value(const std::string& text, std::string_view label) {
  // The line feed put in front lets a label on the first line match, while one in the middle of a
  // line does not. It also shifts the text by one, so `start` is already the index of the label
  // itself in `text`.
  const auto start = ("\n" + text).find("\n" + std::string(label) + ": ");
  if (start == std::string::npos) return {};
  // The 2 skips the colon and the space. In "a: 1\nb: 2" the label "b" gives start 5 and from 8,
  // the "2"; on a last line without a line feed the length is huge and substr stops at the end.
  const auto from = start + label.size() + 2;
  return text.substr(from, text.find('\n', from) - from);
}

CASERUN_CASE("status::says_what_to_do_and_the_stop_does_what_it_said") {
  // Only the missing plugin root still ends in a notice. The held lock and the unknown session
  // leave nothing to deliver to or with, and the malformed sentinel is replaced without an
  // announcement.
  const Situation situations[] = {
      {"the home's lock held by another process", hostile::kOldSentinel, "s", true, true,
       "holds the home's lock: the Stop gives up waiting for it (if ", "nothing", 0},
      {"CLAUDE_PLUGIN_ROOT names no directory", hostile::kOldSentinel, "s", false, false,
       "/CHANGELOG.md: No such file or directory: the notice will count 1 release and point at a "
       "changelog that is not there; set CLAUDE_PLUGIN_ROOT to the plugin's directory",
       "announce", 1},
      {"no perch records the session", hostile::kOldSentinel, "another", true, false,
       "no perch under murlery records the session; the host makes one for each session it runs, "
       "a directory under ",
       "nothing", 0},
      {"a malformed sentinel", R"({"version":)", "s", true, false,
       "the sentinel names no version, so a change from the one last seen will not be "
       "announced: to have it announced, run murl version-remind <that version> first",
       "first_install", 0},
  };
  for (const auto& situation : situations) {
    const std::string label(situation.label);
    const test_support::Home home;
    fs::create_directory(home.path() / "plugin");
    home.write("plugin/CHANGELOG.md", test_support::kFixtureChangelog);
    home.add_perch("owner", test_support::perch_record("s"));
    home.write(hostile::kSentinelName, situation.sentinel);
    const auto plugin_root = home.path() / (situation.plugin_root_exists ? "plugin" : "no-plugin");
    // The lock as a run holds it: an flock(2) on the home directory.
    const support::UniqueFd held(
        situation.lock_held ? ::open(home.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
    // The descriptor lives to the end of the iteration, so both status runs and the Stop meet the
    // lock. O_CLOEXEC keeps it out of the programs started here, which have to find the lock in
    // another process's hands.
    if (situation.lock_held) CHECK(held.valid() && ::flock(held.get(), LOCK_EX) == 0);

    const auto text = caserun::require_ok(
        status_command(home, plugin_root, situation.session, false).run(), "murl status");
    const auto next_stop = line_value(text.standard_output, "next Stop");
    CHECK_MSG(next_stop.contains(situation.advice),
              label + ": the next Stop's line lacks the advice:\n" + text.standard_output);
    // The holder is this test process, so its own number is the one the line must name.
    if (situation.lock_held) {
      CHECK_MSG(next_stop.starts_with("nothing while process " + std::to_string(::getpid())),
                std::string(label).append(": the holder is not named: ").append(next_stop));
    }
    const auto json_output = caserun::require_ok(
        status_command(home, plugin_root, situation.session, true).run(), "murl status --json");
    const auto json = nlohmann::json::parse(json_output.standard_output);
    // The text was only searched for a fragment; the two forms are compared whole, so a second run
    // in the same situation must word the advice identically.
    CHECK_EQ(json["next_stop"]["text"].get<std::string>(), next_stop, label + ": the JSON's words");
    CHECK_EQ(json["next_stop"]["action"].get<std::string>(), std::string(situation.action),
             label + ": next_stop.action");

    // While the lock is held the Stop waits out its budget; the advice must hold for it.
    hostile::run_as_host(
        hostile::hook_idle_command(home.path(), plugin_root,
                                   R"({"session_id":")" + std::string(situation.session) + R"("})"),
        label + ": the Stop");
    // The count is read from the spool after the Stop, so this holds the advice against what was
    // delivered and not against another report.
    CHECK_EQ(home.version_change_rows("owner"), situation.notices_after_a_stop,
             label + ": notices after the Stop");
  }
}

CASERUN_CASE("status::names_the_last_notice_and_how_to_read_it_whole") {
  // The home serves as the plugin root too, hence the changelog directly in it.
  const test_support::Home home;
  home.write("CHANGELOG.md", test_support::kFixtureChangelog);
  home.add_perch("owner", test_support::perch_record("s"));
  home.write(hostile::kSentinelName, hostile::kOldSentinel);
  // This is the first message in a new spool, which is why the expected line can name id 1.
  hostile::run_as_host(
      hostile::hook_idle_command(home.path(), home.path(), R"({"session_id":"s"})"),
      "the announcing Stop");
  const auto text =
      caserun::require_ok(status_command(home, home.path(), "s", false).run(), "murl status");
  const auto spool = (home.path() / "murlery/owner/spool.db").string();
  // The command is meant to be pasted in a shell: the path stands in single quotes and the SQL in
  // double quotes, and the comparison covers both.
  const std::string expected =
      "#1, the notice of the change from 1.10.9 to 1.10.10; its whole text: sqlite3 '" + spool +
      "' \"SELECT body FROM messages WHERE id = 1\"";
  CHECK_EQ(line_value(text.standard_output, "last notice"), expected, "the last notice");
  const auto json = nlohmann::json::parse(
      caserun::require_ok(status_command(home, home.path(), "s", true).run(), "--json")
          .standard_output);
  CHECK_EQ(json["last_notice"]["summary"].get<std::string>(), expected, "last_notice.summary");
}

CASERUN_CASE("status::json_without_a_report_is_an_error_object") {
  const test_support::Home unreadable;
  const bool root = ::geteuid() == 0;
  // Mode 0 shuts an ordinary user out of the directory. Root would get in all the same, so the row
  // that depends on it is added only for other users.
  CHECK(::chmod(unreadable.path().c_str(), 0) == 0);
  struct Row {
    std::string_view label;
    // No value means the variable is removed, which is a different situation from a variable that
    // is set to a path.
    std::optional<std::string> home;
    std::string_view error_contains;
  };
  std::vector<Row> rows = {
      {"QOB_HOME unset", std::nullopt, "QOB_HOME is not set"},
      {"a home that does not exist", "/nonexistent/home", "No such file or directory"},
  };
  // Root reads every directory.
  if (!root)
    rows.push_back({"a home it may not read", unreadable.path().string(), "Permission denied"});
  for (const auto& row : rows) {
    const std::string label(row.label);
    process::Command command(hostile::murl_path());
    command.arg("status").arg("--json");
    if (row.home) {
      command.env("QOB_HOME", *row.home);
    } else {
      command.env_remove("QOB_HOME");
    }
    const auto output = caserun::require_ok(command.run(), "murl status --json");
    CHECK_EQ(process::debug_form(output.status), std::string("exit status: 1"), label + ": exit");
    // Without exceptions a failed parse yields a discarded value, which is no object, so the check
    // below reports it together with the output.
    const auto json =
        nlohmann::json::parse(output.standard_output, nullptr, /*allow_exceptions=*/false);
    // The order matters: indexing by name throws on a value that is not an object, and the size
    // must be taken before the lookup, which would add a missing member.
    CHECK_MSG(json.is_object() && json.size() == 1 && json["error"].is_string(),
              label + ": not an error object: " + output.standard_output);
    CHECK_MSG(json["error"].get<std::string>().contains(row.error_contains),
              label + ": the error: " + output.standard_output);
  }
  // An ordinary user cannot list a directory of mode 0, so the access comes back before
  // `unreadable` is destroyed.
  CHECK(::chmod(unreadable.path().c_str(), 0700) == 0);
}

}  // namespace
