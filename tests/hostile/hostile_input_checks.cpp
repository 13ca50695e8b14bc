// murl hook-idle against hostile files and inputs, run as its host runs it. Whatever is laid in
// its way, it exits 0, prints nothing on standard output and loses nothing: where the notice could
// not be committed the sentinel is left as it was, so that once the obstacle is gone the next run
// announces the change, once.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "fixture_changelog.h"
#include "home_fixture.h"
#include "murl_run.h"
#include "read_only_directory.h"
#include "spool_lock.h"

namespace {

using hostile::file_snapshot;
using hostile::kNewSentinel;
using hostile::kOldSentinel;
using hostile::snapshot;
namespace fs = std::filesystem;

std::size_t mebibytes(std::size_t count) { return count << 20; }

// A home with one ready perch "owner" for session "s", a sentinel one release behind and the
// fixture changelog; a row's setup changes it.
struct Scene {
  murl_checks::Home home;
  std::string perch = "owner";
  std::string payload = R"({"session_id":"s"})";
  fs::path plugin_root = home.path();
  std::optional<hostile::SpoolLock> lock;
  std::optional<hostile::ReadOnlyDirectory> read_only;
  std::string not_checkable;  // why this machine cannot lay the row's obstacle

  fs::path sentinel() const { return home.path() / hostile::kSentinelName; }
  fs::path perch_directory() const { return home.path() / "murlery" / perch; }
  fs::path spool() const { return perch_directory() / "spool.db"; }
  void rename_perch(std::string name) {
    fs::rename(perch_directory(), home.path() / "murlery" / name);
    perch = std::move(name);
  }
};

enum class After {
  untouched,       // sentinel and any spool as they were, nothing announced
  first_install,   // sentinel rewritten, nothing announced
  announced,       // exactly one notice, sentinel rewritten
  committed_only,  // exactly one notice, sentinel as it was: the next run finishes the job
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
      {"spool locked longer than the busy timeout",
       [](Scene& s) {
         s.lock.emplace(s.spool(), std::chrono::seconds(6));
         CHECK_MSG(s.lock->held(), "could not lock the spool");
       },
       After::untouched, [](Scene& s) { s.lock.reset(); }},
      {"sentinel is a directory",
       [](Scene& s) {
         fs::remove(s.sentinel());
         fs::create_directory(s.sentinel());
       },
       After::untouched, [](Scene& s) { fs::remove(s.sentinel()); }, After::first_install},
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
      {"perch name with spaces", [](Scene& s) { s.rename_perch("my perch  "); }, After::announced},
      {"perch name with bytes beyond ASCII, not all UTF-8",
       [](Scene& s) { s.rename_perch("perch-\xc3\xa9-\xff\xfe"); }, After::announced},
      {"the perch index is a file, not a directory",
       [](Scene& s) { s.home.write(".murl-perch-index", "owner"); }, After::announced},
      {"read-only home",
       [](Scene& s) {
         auto made = hostile::ReadOnlyDirectory::make(s.home.path());
         if (!made) {
           s.not_checkable = made.error();
           return;
         }
         std::cout << "read-only home: made read-only by its " << made->means() << '\n';
         s.read_only.emplace(std::move(*made));
       },
       // The notice commits in the perch, which stays writable; the sentinel cannot be replaced.
       After::committed_only, [](Scene& s) { s.read_only.reset(); }},
      {"changelog of 50 MiB, one line of it 10 MiB long",
       [](Scene& s) {
         s.plugin_root = s.home.path() / "plugin";
         fs::create_directory(s.plugin_root);
         std::string text;
         text.reserve(mebibytes(51));
         while (text.size() < mebibytes(40)) text += "- an entry, with [1.10.10] in it\n";
         text += "## [1.10.10] - 2026-05-16" + std::string(mebibytes(10), ' ') + "\n";
         text += murl_checks::kFixtureChangelog;
         s.home.write("plugin/CHANGELOG.md", text);
       },
       After::announced, nullptr, After::announced,
       [](const Scene&, const std::vector<std::string>& bodies) {
         check_body_says(bodies, {"<step_count>1</step_count>", "(released 2026-05-15)",
                                  "(released 2026-05-16)"});
       }},
      {"changelog with 100,000 headings",
       [](Scene& s) {
         s.plugin_root = s.home.path() / "plugin";
         fs::create_directory(s.plugin_root);
         std::string text = "# Changelog\n\n";
         for (int n = 99999; n >= 0; --n) {
           text += "## [1.10.10-rc." + std::to_string(n) + "] - 2026-05-16\n";
         }
         text += murl_checks::kFixtureChangelog;
         s.home.write("plugin/CHANGELOG.md", text);
       },
       After::announced, nullptr, After::announced,
       [](const Scene&, const std::vector<std::string>& bodies) {
         check_body_says(bodies, {"<step_count>100001</step_count>"});
       }},
      {"session id with ../",
       [](Scene& s) {
         s.payload = R"({"session_id":"../../escaped"})";
         s.home.write("murlery/owner/info.json", murl_checks::perch_record("../../escaped"));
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
    case After::first_install:
      CHECK_EQ(sentinel, file_snapshot(kNewSentinel), label + ": sentinel");
      CHECK_EQ(bodies.size(), std::size_t{0}, label + ": notices");
      break;
    case After::announced:
      CHECK_EQ(sentinel, file_snapshot(kNewSentinel), label + ": sentinel");
      CHECK_EQ(bodies.size(), std::size_t{1}, label + ": notices");
      break;
    case After::committed_only:
      CHECK_EQ(sentinel, before.sentinel, label + ": sentinel");
      CHECK_EQ(bodies.size(), std::size_t{1}, label + ": notices");
      break;
  }
  return bodies;
}

void run_murl(const Scene& scene, const std::string& label) {
  const auto output = caserun::require_ok(
      hostile::hook_idle_command(scene.home.path(), scene.plugin_root, scene.payload).run(),
      label + ": murl hook-idle");
  CHECK_EQ(process::debug_form(output.status), std::string("exit status: 0"),
           label + ": exit (standard error: " + output.standard_error + ")");
  CHECK_EQ(output.standard_output, std::string(), label + ": standard output");
}

CASERUN_CASE("hostile::murl_survives_hostile_files_and_inputs") {
  for (const Row& row : rows()) {
    Scene scene;
    const std::string label(row.label);
    scene.home.add_perch("owner", murl_checks::perch_record("s"));
    scene.home.write(hostile::kSentinelName, kOldSentinel);
    scene.home.write("CHANGELOG.md", murl_checks::kFixtureChangelog);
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

}  // namespace
