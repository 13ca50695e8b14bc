// murl hook-idle against hostile files and inputs, run as its host runs it. Whatever is laid in
// its way, it exits 0, prints nothing on standard output and loses nothing: where the notice could
// not be committed the sentinel is left as it was, so that once the obstacle is gone the next run
// announces the change, once.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "byte_lock.h"
#include "caserun/check.h"
#include "caserun/registry.h"
#include "caserun/temp_dir.h"
#include "murl_run.h"
#include "read_only_directory.h"
#include "spool_lock.h"
#include "support/unique_fd.h"
#include "support/whole_file.h"
#include "test_support/fixture_changelog.h"
#include "test_support/home_fixture.h"
#include "test_support/spool.h"

namespace {

using hostile::file_snapshot;
using hostile::kNewSentinel;
using hostile::kOldSentinel;
using hostile::snapshot;
namespace fs = std::filesystem;
using test_support::kMessagesTable;

std::size_t mebibytes(std::size_t count) { return count << 20; }

// Parsing their records takes about 6 ms of CPU each on this project's 2-core machine: some 9 s for
// them all, six times a run's budget (the scan gives up after about 250), and more than the
// budget on any machine.
constexpr int kCostlyPerches = 1500;

// A query that never ends: counting an endless sequence.
constexpr std::string_view kEndlessCount =
    "SELECT count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
    "SELECT x FROM c)";

// Adds `count` ready perches "costly-N" whose records, of just under 64 KiB, name another session
// but hold the id "s" elsewhere, so that no test of their bytes can pass them by: each is parsed,
// a long array of numbers (what the parser is slowest at: each is a value of its own). They share
// one record and one ready marker, hard links to files beside murlery, so that laying them out
// costs little.
void add_costly_perches(const fs::path& home, int count) {
  std::string record = R"({"murl_id":"costly","mode":"listen","session_id":"not-s","note":"s",)"
                       R"("pad":[0)";
  while (record.size() < 65000) record += ",0";
  record += "]}";
  const auto shared_record = home / "costly-record.json";
  const auto shared_ready = home / "costly-ready";
  CHECK(support::write_file(shared_record, record).ok());
  CHECK(support::write_file(shared_ready, "").ok());
  for (int n = 0; n < count; ++n) {
    const auto perch = home / "murlery" / ("costly-" + std::to_string(n));
    fs::create_directory(perch);
    fs::create_hard_link(shared_record, perch / "info.json");
    fs::create_hard_link(shared_ready, perch / "ready");
  }
}

void remove_costly_perches(const fs::path& home) {
  for (const auto& name : hostile::names_starting_with(home / "murlery", "costly-")) {
    fs::remove_all(home / "murlery" / name);
  }
  fs::remove(home / "costly-record.json");
  fs::remove(home / "costly-ready");
}

// Another process's lock on the home directory, held until reset: murl's runs take turns on it.
class HomeLockHolder {
 public:
  explicit HomeLockHolder(const fs::path& home)
      : fd_(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    CHECK_MSG(fd_.valid() && ::flock(fd_.get(), LOCK_EX) == 0, "could not lock the home");
  }

 private:
  support::UniqueFd fd_;
};

// A spool's RESERVED lock, the byte after SQLite's pending byte: a writer waits in its busy
// handler, as behind any other writer.
hostile::ByteLock reserved_lock_of(const fs::path& spool) { return {spool, 0x40000001, 1}; }

// A home with one ready perch "owner" for session "s", a sentinel one release behind and the
// fixture changelog; a row's setup changes it.
struct Scene {
  test_support::Home home;
  std::string perch = "owner";
  std::string payload = R"({"session_id":"s"})";
  fs::path plugin_root = home.path();
  std::optional<hostile::SpoolLock> lock;
  std::optional<HomeLockHolder> home_lock;
  std::optional<test_support::Spool> reader;
  std::optional<hostile::ByteLock> read_marks;
  std::optional<hostile::ReadOnlyDirectory> read_only;
  std::optional<caserun::TempDir> outside_home;
  std::vector<std::string> runner;  // what murl runs behind, when anything
  std::string standard_error;       // of the last run
  std::string not_checkable;        // why this machine cannot lay the row's obstacle

  fs::path sentinel() const { return home.path() / hostile::kSentinelName; }
  fs::path perch_directory() const { return home.path() / "murlery" / perch; }
  fs::path spool() const { return perch_directory() / "spool.db"; }
  void rename_perch(std::string name) {
    fs::rename(perch_directory(), home.path() / "murlery" / name);
    perch = std::move(name);
  }
  // A directory beside the home, where nothing murl does may show.
  const fs::path& outside() {
    if (!outside_home) outside_home = caserun::require_ok(caserun::TempDir::create("outside-"));
    return outside_home->path();
  }
  // Runs `sql` on the perch's spool, which it makes if need be.
  void on_spool(std::string_view sql) const {
    caserun::require_ok(caserun::require_ok(test_support::Spool::create(spool())).execute(sql));
  }
  void write_changelog(std::string_view text) {
    plugin_root = home.path() / "plugin";
    fs::create_directory(plugin_root);
    home.write("plugin/CHANGELOG.md", text);
  }
};

enum class After {
  untouched,      // sentinel and any spool as they were, nothing announced
  not_announced,  // sentinel as it was and no notice; SQLite may have begun its own recovery
  first_install,  // sentinel rewritten, nothing announced
  announced,      // exactly one notice, sentinel rewritten
};

struct Row {
  std::string_view label;
  void (*setup)(Scene&);
  After after;
  void (*repair)(Scene&) = nullptr;       // takes the obstacle away before a second run
  After after_repair = After::announced;  // what the second run must leave
  void (*verify)(const Scene&, const std::vector<std::string>& bodies) = nullptr;
};

std::string nested_record(std::size_t depth) {
  return R"({"session_id":"s","mode":"listen","nest":)" + std::string(depth, '[') +
         std::string(depth, ']') + "}";
}

void check_nothing_outside(const Scene& s) {
  CHECK_MSG(fs::is_empty(s.outside_home->path()), "murl wrote outside its home, through a link");
}

// Makes `relative` in the home a hard link to a file outside it that holds `content`.
void hard_link_outside(Scene& s, const std::string& relative, std::string_view content) {
  const auto target = s.outside() / "precious";
  CHECK(support::write_file(target, content).ok());
  CHECK(support::write_file(s.outside() / "precious.before", content).ok());
  fs::create_hard_link(target, s.home.path() / relative);
}

void check_outside_file_intact(const Scene& s, const std::vector<std::string>&) {
  const auto& outside = s.outside_home->path();
  CHECK_EQ(caserun::require_ok(support::read_file(outside / "precious")),
           caserun::require_ok(support::read_file(outside / "precious.before")),
           "murl wrote outside its home, through a hard link");
}

// The index's name for a session: the 64-bit FNV-1a hash of its id, in hexadecimal.
std::string index_entry_name(std::string_view session_id) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const unsigned char byte : session_id) hash = (hash ^ byte) * 1099511628211ULL;
  char name[17];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  return name;
}

// `murl status --session s --json` ends within its budget too, and says that its scan gave up.
void check_status_gives_up(const Scene& s) {
  process::Command command(hostile::murl_path());
  command.arg("status").arg("--session").arg("s").arg("--json").deadline(hostile::kHangBound);
  command.env("QOB_HOME", s.home.path().string())
      .env("QOB_OVERRIDE_PKG_VERSION", std::string(hostile::kCurrentVersion));
  const auto output = caserun::require_ok(command.run(), "murl status");
  CHECK_EQ(process::debug_form(output.status), std::string("exit status: 0"),
           "status's exit (standard error: " + output.standard_error + ")");
  const auto json = nlohmann::json::parse(output.standard_output, nullptr, false);
  CHECK_MSG(json.is_object() && json["session"]["perch"].is_null() &&
                json["session"]["why_no_perch"].is_string() &&
                json["session"]["why_no_perch"].get<std::string>().starts_with(
                    "the time budget ran out after looking at "),
            "status: " + output.standard_output);
}

void check_body_says(const std::vector<std::string>& bodies,
                     const std::vector<std::string>& parts) {
  CHECK_EQ(bodies.size(), std::size_t{1}, "notices");
  for (const auto& part : parts) {
    CHECK_MSG(bodies.front().find(part) != std::string::npos, "the notice lacks " + part);
  }
}

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"spool.db is a directory", [](Scene& s) { fs::create_directory(s.spool()); },
       After::untouched, [](Scene& s) { fs::remove(s.spool()); }},
      {"spool.db is not a database",
       [](Scene& s) {
         std::string junk;
         while (junk.size() < 4096) junk += "this is no SQLite database\n";
         s.home.write("murlery/owner/spool.db", junk);
       },
       After::untouched, [](Scene& s) { fs::remove(s.spool()); }},
      {"spool.db has a database header and garbage after it",
       [](Scene& s) {
         std::string junk("SQLite format 3\0", 16);
         junk += std::string(4080, '\xa5');
         s.home.write("murlery/owner/spool.db", junk);
       },
       After::untouched, [](Scene& s) { fs::remove(s.spool()); }},
      {"spool.db is a FIFO", [](Scene& s) { CHECK(::mkfifo(s.spool().c_str(), 0644) == 0); },
       After::untouched, [](Scene& s) { fs::remove(s.spool()); }},
      {"the spool's journal is a directory",
       [](Scene& s) { fs::create_directory(s.perch_directory() / "spool.db-journal"); },
       After::untouched, [](Scene& s) { fs::remove(s.perch_directory() / "spool.db-journal"); }},
      {"spool locked longer than a run's time budget",
       [](Scene& s) {
         s.lock.emplace(s.spool(), std::chrono::seconds(6));
         CHECK_MSG(s.lock->held(), "could not lock the spool");
       },
       After::untouched, [](Scene& s) { s.lock.reset(); }},
      // The spool's own schema runs when murl writes or reads it: bounded by the run's deadline.
      {"a trigger on messages that never ends",
       [](Scene& s) {
         s.on_spool(std::string(kMessagesTable) +
                    "CREATE TRIGGER endless AFTER INSERT ON messages BEGIN " +
                    std::string(kEndlessCount) + "; END");
       },
       After::untouched, [](Scene& s) { s.on_spool("DROP TRIGGER endless"); }},
      {"delivered_once is a view that never ends",
       [](Scene& s) {
         s.on_spool("CREATE VIEW delivered_once AS SELECT 1 AS key WHERE (" +
                    std::string(kEndlessCount) + ") = 0");
       },
       After::untouched, [](Scene& s) { s.on_spool("DROP VIEW delivered_once"); }},
      {"another process holds every read mark of a WAL spool",
       [](Scene& s) {
         // A reader of this process keeps the shared memory valid, so murl does not rebuild it.
         s.reader = caserun::require_ok(test_support::Spool::create(s.spool()));
         caserun::require_ok(s.reader->texts("PRAGMA journal_mode=WAL"));
         caserun::require_ok(s.reader->execute(kMessagesTable));
         s.read_marks.emplace(hostile::read_marks_of(s.spool()));
       },
       After::untouched,
       [](Scene& s) {
         s.read_marks.reset();
         s.reader.reset();
       }},
      // A writer killed with pages of its transaction in the database: they are rolled back
      // before anything else, here on a disk that takes a second for each write.
      {"a hot journal to roll back on a slow disk",
       [](Scene& s) {
         const auto scratch = s.home.path() / "scratch" / "spool.db";
         const auto writer = caserun::require_ok(test_support::Spool::create(scratch));
         caserun::require_ok(writer.execute(std::string("PRAGMA cache_size = 10;") +
                                            std::string(kMessagesTable)));
         caserun::require_ok(writer.execute("BEGIN"));
         for (int i = 0; i < 40; ++i) {
           caserun::require_ok(writer.execute(
               "INSERT INTO messages (from_id, body) VALUES ('other', ?1)", std::string(2000, 'x')));
         }
         fs::copy_file(scratch, s.spool());
         fs::copy_file(scratch.string() + "-journal", s.spool().string() + "-journal");
         caserun::require_ok(writer.execute("ROLLBACK"));
         s.runner = {"strace", "-f", "-qq", "-o", "/dev/null", "-e",
                     "inject=pwrite64:delay_enter=1000000"};
       },
       After::not_announced, [](Scene& s) { s.runner.clear(); }, After::announced,
       [](const Scene& s, const std::vector<std::string>&) {
         CHECK_MSG(s.standard_error.contains("the run reached its hard deadline while "),
                   "the diagnostic: " + s.standard_error);
       }},
      // The marker of the most frequent Stop, the one that announces nothing.
      {"the live perch's psyche perch has a FIFO for its marker",
       [](Scene& s) {
         s.home.write(hostile::kSentinelName, kNewSentinel);
         s.home.write("murlery/owner/info.json", test_support::perch_record("s", "live"));
         fs::create_directory(s.home.path() / "murlery/owner-psyche");
         CHECK(::mkfifo((s.home.path() / "murlery/owner-psyche/.more-done").c_str(), 0644) == 0);
       },
       After::untouched, nullptr, After::announced,
       [](const Scene& s, const std::vector<std::string>&) {
         CHECK_MSG(s.standard_error.contains("/.more-done: is no regular file\n"),
                   "the diagnostic: " + s.standard_error);
       }},
      // An empty directory at murl's own path is cleared as a damaged file is.
      {"sentinel is a directory",
       [](Scene& s) {
         fs::remove(s.sentinel());
         fs::create_directory(s.sentinel());
       },
       After::first_install, [](Scene& s) { s.home.write(hostile::kSentinelName, kOldSentinel); }},
      {"the delivery record's path is a directory",
       [](Scene& s) { fs::create_directory(s.home.path() / ".murl-delivery"); }, After::announced},
      {"the delivery record's path is a symbolic link to itself",
       [](Scene& s) { fs::create_symlink(".murl-delivery", s.home.path() / ".murl-delivery"); },
       After::announced},
      {"sentinel is a symbolic link to an older sentinel",
       [](Scene& s) {
         fs::remove(s.sentinel());
         s.home.write("elsewhere.json", kOldSentinel);
         fs::create_symlink(s.home.path() / "elsewhere.json", s.sentinel());
       },
       After::announced, nullptr, After::announced,
       [](const Scene& s, const std::vector<std::string>&) {
         CHECK_EQ(snapshot(s.home.path() / "elsewhere.json"), file_snapshot(kOldSentinel),
                  "the link's target is not written through");
       }},
      {"home locked by another process that never lets go",
       [](Scene& s) { s.home_lock.emplace(s.home.path()); }, After::untouched,
       [](Scene& s) { s.home_lock.reset(); }},
      {"sentinel is a symbolic link to itself, which records nothing",
       [](Scene& s) {
         fs::remove(s.sentinel());
         fs::create_symlink(hostile::kSentinelName, s.sentinel());
       },
       After::first_install,
       [](Scene& s) {
         fs::remove(s.sentinel());
         s.home.write(hostile::kSentinelName, kOldSentinel);
       }},
      {"sentinel is a dangling symbolic link",
       [](Scene& s) {
         fs::remove(s.sentinel());
         fs::create_symlink(s.home.path() / "no-such-file", s.sentinel());
       },
       After::first_install},
      {"sentinel is not UTF-8",
       [](Scene& s) { s.home.write(hostile::kSentinelName, "{\"version\":\"1.10.9\xff\xfe\"}"); },
       After::first_install},
      {"info.json is huge",
       [](Scene& s) {
         s.home.write("murlery/owner/info.json", R"({"session_id":"s","mode":"listen","pad":")" +
                                                     std::string(mebibytes(8), 'x') + "\"}");
       },
       After::untouched},
      {"info.json is deeply nested",
       [](Scene& s) { s.home.write("murlery/owner/info.json", nested_record(30000)); },
       After::announced},
      {"info.json is not UTF-8",
       [](Scene& s) {
         s.home.write("murlery/owner/info.json", "{\"session_id\":\"s\",\"mode\":\"\xff\"}");
       },
       After::untouched},
      // The scan gives up when its time is up, whatever the perches hold, and so does status's.
      {"1,500 perches of 64 KiB records that must each be parsed, more than a run's budget",
       [](Scene& s) { add_costly_perches(s.home.path(), kCostlyPerches); }, After::untouched,
       [](Scene& s) { remove_costly_perches(s.home.path()); }, After::announced,
       [](const Scene& s, const std::vector<std::string>&) {
         CHECK_EQ(std::count(s.standard_error.begin(), s.standard_error.end(), '\n'), 1L,
                  "lines of diagnostics: " + s.standard_error);
         CHECK_MSG(s.standard_error.starts_with(
                       "murl hook-idle: the time budget ran out after looking at ") &&
                       s.standard_error.contains(" entries of murlery"),
                   "the diagnostic: " + s.standard_error);
         for (const auto& name :
              hostile::names_starting_with(s.home.path() / ".murl-perch-index", "")) {
           CHECK_MSG(name.ends_with(".scan"), "a scan that gave up remembered a perch: " + name);
         }
         check_status_gives_up(s);
       }},
      {"perch name with spaces", [](Scene& s) { s.rename_perch("my perch  "); }, After::announced},
      {"perch name with bytes beyond ASCII, not all UTF-8",
       [](Scene& s) { s.rename_perch("perch-\xc3\xa9-\xff\xfe"); }, After::announced},
      {"the perch index is a file, not a directory",
       [](Scene& s) { s.home.write(".murl-perch-index", "owner"); }, After::announced},
      {"the perch index is a link to a directory outside the home",
       [](Scene& s) {
         fs::create_directory_symlink(s.outside(), s.home.path() / ".murl-perch-index");
       },
       After::announced, nullptr, After::announced,
       [](const Scene& s, const std::vector<std::string>&) { check_nothing_outside(s); }},
      {"spool.db is a link to a path outside the home",
       [](Scene& s) { fs::create_symlink(s.outside() / "spool.db", s.spool()); }, After::untouched,
       [](Scene& s) {
         check_nothing_outside(s);
         fs::remove(s.spool());
       }},
      {"the session's index entry is a hard link to a file outside the home",
       [](Scene& s) {
         // It names a perch directory that is there, so that the index keeps it.
         fs::create_directory(s.home.path() / "murlery/other");
         fs::create_directory(s.home.path() / ".murl-perch-index");
         hard_link_outside(s, ".murl-perch-index/" + index_entry_name("s"), "other");
       },
       After::announced, nullptr, After::announced, check_outside_file_intact},
      {"spool.db is a hard link to a file outside the home",
       [](Scene& s) { hard_link_outside(s, "murlery/owner/spool.db", ""); }, After::untouched,
       [](Scene& s) {
         check_outside_file_intact(s, {});
         fs::remove(s.spool());
       }},
      // Beside a spool with pages, which a hot journal would be rolled back into.
      {"spool.db-journal is a hard link to a file outside the home",
       [](Scene& s) {
         s.on_spool(kMessagesTable);
         hard_link_outside(s, "murlery/owner/spool.db-journal", "someone else's file\n");
       },
       After::untouched,
       [](Scene& s) {
         check_outside_file_intact(s, {});
         fs::remove(s.spool().string() + "-journal");
       }},
      {"the perch directory is a link to a perch outside the home",
       [](Scene& s) {
         const auto target = s.outside() / "owner";
         fs::rename(s.perch_directory(), target);
         fs::create_directory_symlink(target, s.perch_directory());
       },
       After::untouched, nullptr, After::announced,
       [](const Scene& s, const std::vector<std::string>&) {
         CHECK_MSG(!fs::exists(s.outside_home->path() / "owner" / "spool.db"),
                   "murl wrote a spool through a linked perch directory");
       }},
      {"perch name with a line feed and a terminal escape, and a spool that cannot be written",
       [](Scene& s) {
         s.rename_perch("bad\n\x1b[31mperch");
         fs::create_directory(s.spool());
       },
       After::untouched, nullptr, After::announced,
       [](const Scene& s, const std::vector<std::string>&) {
         CHECK_EQ(std::count(s.standard_error.begin(), s.standard_error.end(), '\n'), 1L,
                  "lines of diagnostics: " + s.standard_error);
       }},
      {"read-only home",
       [](Scene& s) {
         auto made = hostile::ReadOnlyDirectory::make(s.home.path());
         if (!made) {
           s.not_checkable = made.message();
           return;
         }
         std::cout << "read-only home: made read-only by its " << made->means() << '\n';
         s.read_only.emplace(std::move(*made));
       },
       // Where the delivery cannot be recorded, nothing is delivered: another perch's Stop could
       // not know of it.
       After::untouched, [](Scene& s) { s.read_only.reset(); }},
      {"changelog of 50 MiB after its headings, one line of it 10 MiB long",
       [](Scene& s) {
         std::string text(test_support::kFixtureChangelog);
         text.reserve(mebibytes(51));
         while (text.size() < mebibytes(40)) text += "- an entry, with [1.10.10] in it\n";
         text += "## [1.10.4] - 2026-05-10" + std::string(mebibytes(10), ' ') + "\n";
         s.write_changelog(text);
       },
       After::announced, nullptr, After::announced,
       [](const Scene&, const std::vector<std::string>& bodies) {
         check_body_says(bodies, {"<step_count>1</step_count>", "(released 2026-05-15)",
                                  "(released 2026-05-16)"});
       }},
      {"changelog whose headings come only after its first 40 MiB",
       [](Scene& s) {
         std::string text;
         text.reserve(mebibytes(41));
         while (text.size() < mebibytes(40)) text += "- an entry, with [1.10.10] in it\n";
         s.write_changelog(text + std::string(test_support::kFixtureChangelog));
       },
       After::announced, nullptr, After::announced,
       [](const Scene&, const std::vector<std::string>& bodies) {
         check_body_says(bodies, {"<step_count>1</step_count>", "(released on an unknown date)"});
       }},
      {"changelog of 8 GiB, sparse after its headings",
       [](Scene& s) {
         s.write_changelog(test_support::kFixtureChangelog);
         fs::resize_file(s.plugin_root / "CHANGELOG.md", std::uintmax_t{8} << 30);
       },
       After::announced, nullptr, After::announced,
       [](const Scene&, const std::vector<std::string>& bodies) {
         check_body_says(bodies, {"<step_count>1</step_count>", "(released 2026-05-15)",
                                  "(released 2026-05-16)"});
       }},
      {"changelog is a link to a kernel file that reads on and on",
       [](Scene& s) {
         s.write_changelog("");
         fs::remove(s.plugin_root / "CHANGELOG.md");
         fs::create_symlink("/proc/self/pagemap", s.plugin_root / "CHANGELOG.md");
       },
       After::announced, nullptr, After::announced,
       [](const Scene&, const std::vector<std::string>& bodies) {
         check_body_says(bodies, {"<step_count>1</step_count>"});
       }},
      {"changelog with 100,000 headings",
       [](Scene& s) {
         std::string text = "# Changelog\n\n";
         for (int n = 99999; n >= 0; --n) {
           text += "## [1.10.10-rc." + std::to_string(n) + "] - 2026-05-16\n";
         }
         text += test_support::kFixtureChangelog;
         s.write_changelog(text);
       },
       After::announced, nullptr, After::announced,
       [](const Scene&, const std::vector<std::string>& bodies) {
         check_body_says(bodies, {"<step_count>100001</step_count>"});
       }},
      {"session id with ../",
       [](Scene& s) {
         s.payload = R"({"session_id":"../../escaped"})";
         s.home.write("murlery/owner/info.json", test_support::perch_record("../../escaped"));
       },
       After::announced, nullptr, After::announced,
       [](const Scene& s, const std::vector<std::string>&) {
         CHECK(!s.home.exists("escaped"));
         CHECK(!s.home.exists("murlery/escaped"));
         CHECK(!fs::exists(s.home.path().parent_path() / "escaped"));
       }},
      {"payload over the size a Stop hook sends",
       [](Scene& s) {
         s.payload = R"({"session_id":"s","pad":")" + std::string(mebibytes(2), 'x') + "\"}";
       },
       After::untouched},
      {"payload of bytes that are no JSON",
       [](Scene& s) {
         constexpr char kBytes[] = "\xff\xfe\0{\"session_id\":\"s\"}";
         s.payload = std::string(kBytes, sizeof kBytes - 1);
       },
       After::untouched},
  };
  return table;
}

// The spool as it stands, without opening it: closing any descriptor of a file drops every POSIX
// record lock this process holds on it, the spool lock's included.
std::string spool_identity(const fs::path& spool) {
  struct stat info {};
  if (::lstat(spool.c_str(), &info) != 0) return "missing";
  return std::to_string(info.st_mode) + " " + std::to_string(info.st_ino) + " " +
         std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
         std::to_string(info.st_mtim.tv_nsec);
}

struct Before {
  std::string sentinel;
  std::string spool;
};

// Checks what a run left against `after`, and gives the notices it found.
std::vector<std::string> check_after(const Scene& scene, After after, const Before& before,
                                     const std::string& label) {
  auto bodies = scene.home.version_change_bodies(scene.perch);
  const auto sentinel = snapshot(scene.sentinel());
  switch (after) {
    case After::untouched:
      CHECK_EQ(sentinel, before.sentinel, label + ": sentinel");
      // A spool that was there is left alone; where there was none, murl may have made one.
      if (before.spool == "missing") {
        CHECK_EQ(bodies.size(), std::size_t{0}, label + ": notices");
      } else {
        CHECK_EQ(spool_identity(scene.spool()), before.spool, label + ": spool");
      }
      break;
    case After::not_announced:
      CHECK_EQ(sentinel, before.sentinel, label + ": sentinel");
      CHECK_EQ(bodies.size(), std::size_t{0}, label + ": notices");
      break;
    case After::first_install:
      CHECK_EQ(sentinel, file_snapshot(kNewSentinel), label + ": sentinel");
      CHECK_EQ(bodies.size(), std::size_t{0}, label + ": notices");
      break;
    case After::announced:
      CHECK_EQ(sentinel, file_snapshot(kNewSentinel), label + ": sentinel");
      CHECK_EQ(bodies.size(), std::size_t{1}, label + ": notices");
      break;
  }
  return bodies;
}

void run_murl(Scene& scene, const std::string& label) {
  std::vector<std::string> murl;
  if (!scene.runner.empty()) {
    murl = scene.runner;
    murl.push_back(hostile::murl_path());
  }
  scene.standard_error =
      hostile::run_as_host(
          hostile::hook_idle_command(scene.home.path(), scene.plugin_root, scene.payload, murl),
          label)
          .standard_error;
}

CASERUN_CASE("hostile::murl_survives_hostile_files_and_inputs") {
  for (const Row& row : rows()) {
    Scene scene;
    const std::string label(row.label);
    scene.home.add_perch("owner", test_support::perch_record("s"));
    scene.home.write(hostile::kSentinelName, kOldSentinel);
    scene.home.write("CHANGELOG.md", test_support::kFixtureChangelog);
    row.setup(scene);
    if (!scene.not_checkable.empty()) {
      std::cout << label << ": not checkable here: " << scene.not_checkable << '\n';
      continue;
    }
    const Before before{snapshot(scene.sentinel()), spool_identity(scene.spool())};

    run_murl(scene, label);
    const auto bodies = check_after(scene, row.after, before, label);
    if (row.verify) row.verify(scene, bodies);

    if (!row.repair) continue;
    row.repair(scene);
    run_murl(scene, label + ", then repaired");
    check_after(scene, row.after_repair, before, label + ", then repaired");
  }
}

// Hooks that start together behind a spool another connection holds do not queue on the home lock
// one busy timeout after another: each gives up within its own budget, and once the spool is free
// the change is announced once.
CASERUN_CASE("hostile::hooks_behind_a_locked_spool_all_end_within_their_budget") {
  constexpr int kHooks = 6;
  Scene scene;
  scene.home.add_perch("owner", test_support::perch_record("s"));
  scene.home.write(hostile::kSentinelName, kOldSentinel);
  {
    const hostile::SpoolLock lock(scene.spool(), std::chrono::seconds(15));
    CHECK_MSG(lock.held(), "could not lock the spool");
    const auto start = std::chrono::steady_clock::now();
    std::vector<hostile::StartedMurl> hooks;
    hooks.reserve(kHooks);
    for (int hook = 0; hook < kHooks; ++hook) {
      hooks.push_back(hostile::start_hook_idle(scene.home.path(), scene.payload));
    }
    for (auto& hook : hooks) {
      const auto [status, output] = hostile::finish(hook);
      CHECK_EQ(process::debug_form(status), std::string("exit status: 0"), "a hook's exit");
      CHECK_EQ(output, std::string(), "a hook's standard output");
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    CHECK_MSG(
        elapsed <= hostile::kRunBound,
        "the hooks queued: the last ended after " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) +
            " ms");
  }
  CHECK_EQ(snapshot(scene.sentinel()), file_snapshot(kOldSentinel), "the sentinel while locked");
  run_murl(scene, "once the spool is free");
  CHECK_EQ(scene.home.version_change_bodies("owner").size(), std::size_t{1}, "notices");
}

// Whether `pid` holds a descriptor on `directory`: murl opens the home to lock it, and holds it
// while it waits for the lock.
bool holds_descriptor_on(pid_t pid, const fs::path& directory) {
  std::error_code error;
  const auto fds = fs::path("/proc") / std::to_string(pid) / "fd";
  for (fs::directory_iterator it(fds, error), end; !error && it != end; it.increment(error)) {
    std::error_code unreadable;
    if (fs::read_symlink(it->path(), unreadable) == directory) return true;
  }
  return false;
}

// The perch directory is swapped for a link to a directory outside the home after murl found
// the perch and while it waits for the home lock: nothing is written through that link, and the
// change is announced once the perch is back.
CASERUN_CASE("hostile::a_perch_directory_swapped_for_a_link_during_a_run_gets_nothing") {
  Scene s;
  s.home.write("CHANGELOG.md", test_support::kFixtureChangelog);
  s.home.add_perch("owner", test_support::perch_record("s"));
  s.home.write(hostile::kSentinelName, hostile::kOldSentinel);
  std::optional<HomeLockHolder> lock(std::in_place, s.home.path());
  auto started = hostile::start_hook_idle(s.home.path(), s.payload);
  const auto waiting_since = std::chrono::steady_clock::now();
  while (!holds_descriptor_on(started.child.group(), s.home.path())) {
    CHECK_MSG(std::chrono::steady_clock::now() - waiting_since < hostile::kHangBound,
              "murl never came to wait for the home lock");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto moved = s.outside() / "owner";
  fs::rename(s.perch_directory(), moved);
  fs::create_directory_symlink(moved, s.perch_directory());
  lock.reset();
  const auto [status, output] = hostile::finish(started);
  CHECK_EQ(process::debug_form(status), std::string("exit status: 0"), "exit");
  CHECK_EQ(output, std::string(), "standard output");
  CHECK_MSG(!fs::exists(moved / "spool.db"), "murl wrote a spool through the swapped-in link");

  fs::remove(s.perch_directory());
  fs::rename(moved, s.perch_directory());
  hostile::run_as_host(hostile::hook_idle_command(s.home.path(), s.home.path(), s.payload),
                       "the perch back");
  CHECK_EQ(s.home.version_change_rows("owner"), 1, "notices once the perch is back");
}

}  // namespace

namespace {

// Files another process plants beside the spool while murl waits for its lock, before it lets go:
// each file is checked as it is opened, so a check made before the wait is not what holds. The
// run ends within its budget, nothing outside the home is touched, and once the file is gone the
// change is announced once.
CASERUN_CASE("hostile::files_planted_while_murl_waits_for_the_spool_lock_are_refused") {
  const struct {
    std::string_view label;
    void (*plant)(Scene&);
  } rows[] = {
      {"a FIFO as the journal",
       [](Scene& s) { CHECK(::mkfifo((s.spool().string() + "-journal").c_str(), 0644) == 0); }},
      // A journal that starts with a zero byte is no hot one: SQLite keeps it and writes its own.
      {"the journal a hard link to a file outside the home",
       [](Scene& s) {
         hard_link_outside(s, "murlery/owner/spool.db-journal",
                           std::string(1, '\0') + "someone else's file\n");
       }},
  };
  for (const auto& row : rows) {
    const std::string label(row.label);
    Scene s;
    s.home.write("CHANGELOG.md", test_support::kFixtureChangelog);
    s.home.add_perch("owner", test_support::perch_record("s"));
    s.home.write(hostile::kSentinelName, kOldSentinel);
    s.on_spool(kMessagesTable);
    std::optional<hostile::StartedMurl> started;
    {
      const auto lock = reserved_lock_of(s.spool());
      started.emplace(hostile::start_hook_idle(s.home.path(), s.payload));
      const auto waiting_since = std::chrono::steady_clock::now();
      while (!holds_descriptor_on(started->child.group(), s.spool())) {
        CHECK_MSG(std::chrono::steady_clock::now() - waiting_since < hostile::kHangBound,
                  label + ": murl never came to open the spool");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      // Into its busy handler.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      row.plant(s);
    }
    const auto released = std::chrono::steady_clock::now();
    // A run that blocks for good fails the check instead of stalling it.
    pollfd ended{started->child.exit_notice().get(), POLLIN, 0};
    if (::poll(&ended, 1,
               static_cast<int>(std::chrono::milliseconds(hostile::kHangBound).count())) != 1) {
      (void)started->child.kill_group();
    }
    const auto [status, output] = hostile::finish(*started);
    const auto after_release = std::chrono::steady_clock::now() - released;
    CHECK_EQ(process::debug_form(status), std::string("exit status: 0"), label + ": exit");
    CHECK_EQ(output, std::string(), label + ": standard output");
    CHECK_MSG(after_release <= hostile::kRunBound, label + ": the run did not end in its budget");
    CHECK_EQ(snapshot(s.sentinel()), file_snapshot(kOldSentinel), label + ": sentinel");
    if (s.outside_home) check_outside_file_intact(s, {});
    // Gone before the spool is read here: a reader would open it too.
    fs::remove(s.spool().string() + "-journal");
    CHECK_EQ(s.home.version_change_rows("owner"), 0, label + ": notices");

    run_murl(s, label + ", then removed");
    CHECK_EQ(s.home.version_change_rows("owner"), 1, label + ": notices once it is removed");
  }
}

// A trigger that makes SQLite keep more than its cache in a temporary b-tree: murl's SQLite keeps
// it in memory and makes no file outside the home, not even one it removes at once (which a
// listing afterwards would miss: the watch sees its creation).
CASERUN_CASE("hostile::sqlite_makes_no_file_outside_the_home") {
  Scene s;
  s.home.write("CHANGELOG.md", test_support::kFixtureChangelog);
  s.home.add_perch("owner", test_support::perch_record("s"));
  s.home.write(hostile::kSentinelName, kOldSentinel);
  s.on_spool(std::string(kMessagesTable) +
             "CREATE TRIGGER spilling AFTER INSERT ON messages BEGIN SELECT count(DISTINCT "
             "randomblob(16)) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
             "LIMIT 200000) SELECT x FROM c); END");
  const support::UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  CHECK_MSG(watch.valid() && ::inotify_add_watch(watch.get(), s.outside().c_str(), IN_CREATE) >= 0,
            "could not watch the directory beside the home");
  auto stop = hostile::hook_idle_command(s.home.path(), s.home.path(), s.payload);
  stop.env("SQLITE_TMPDIR", s.outside().string());
  hostile::run_as_host(stop, "a Stop whose trigger fills a temporary b-tree");
  char events[4096];
  CHECK_MSG(::read(watch.get(), events, sizeof events) < 0 && errno == EAGAIN,
            "murl's SQLite made a file outside the home");
  CHECK_EQ(s.home.version_change_rows("owner"), 1, "notices");
}

}  // namespace
