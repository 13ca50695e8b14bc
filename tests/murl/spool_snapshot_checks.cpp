// A spool's snapshot: what SQLite reads as committed, taken without changing, or waiting on,
// anything in the perch.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <string_view>
#include <thread>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "caserun/temp_dir.h"
#include "spool/spool_snapshot.h"
#include "support/unique_fd.h"
#include "support/whole_file.h"
#include "test_support/home_fixture.h"
#include "test_support/spool.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Home;
using test_support::Spool;

// A snapshot takes milliseconds; one that waits on a FIFO would take forever.
constexpr auto kHang = 10s;
constexpr auto kBudget = 2s;

constexpr std::string_view kNewestBody = "SELECT body FROM messages ORDER BY id DESC LIMIT 1";
// A body that spans several pages: its transaction writes several frames, the last the commit.
const std::string kLongThird = "third" + std::string(10000, '.');

// The spool's files as SQLite names them.
constexpr const char* kSuffixes[] = {"", "-journal", "-wal", "-shm"};

void add_message(const Spool& spool, std::string_view body) {
  caserun::require_ok(
      spool.execute("INSERT INTO messages (from_id, body) VALUES ('version-change', ?1)", body));
}

// A spool in the home's staging directory, its connection set up by `pragmas` (each of which
// gives a row, as journal_mode and locking_mode do), with murl's table.
Spool stage(const fs::path& perch, std::initializer_list<std::string_view> pragmas) {
  auto spool = caserun::require_ok(Spool::create(perch.parent_path() / "writer/spool.db"));
  for (const auto pragma : pragmas) caserun::require_ok(spool.texts(pragma));
  caserun::require_ok(spool.execute(test_support::kMessagesTable));
  return spool;
}

// The staged spool's files as they are now, into the perch: what a writer that is still running,
// or was killed, leaves there.
void copy_staged_files(const fs::path& perch) {
  for (const char* suffix : kSuffixes) {
    const auto from = perch.parent_path() / ("writer/spool.db" + std::string(suffix));
    if (fs::exists(from)) fs::copy_file(from, perch / ("spool.db" + std::string(suffix)));
  }
}

void flip_byte(const fs::path& file, std::uintmax_t offset) {
  const support::UniqueFd fd(::open(file.c_str(), O_RDWR | O_CLOEXEC));
  unsigned char byte = 0;
  CHECK(::pread(fd.get(), &byte, 1, static_cast<off_t>(offset)) == 1);
  byte ^= 0x01;
  CHECK(::pwrite(fd.get(), &byte, 1, static_cast<off_t>(offset)) == 1);
}

// "first" checkpointed into the database file; "second", then the long third, committed to the
// log by a writer in exclusive locking mode, which keeps its log index in memory: no -shm. Pages
// of `PageSize` bytes: SQLite's default, its smallest or its largest.
template <int PageSize>
void lay_out_exclusive_wal_of_pages(const fs::path& perch) {
  const std::string page_size = "PRAGMA page_size = " + std::to_string(PageSize);
  const auto writer =
      stage(perch, {page_size, "PRAGMA locking_mode = EXCLUSIVE", "PRAGMA journal_mode = WAL"});
  add_message(writer, "first");
  caserun::require_ok(writer.texts("PRAGMA wal_checkpoint(TRUNCATE)"));
  add_message(writer, "second");
  add_message(writer, kLongThird);
  copy_staged_files(perch);
  CHECK(!fs::exists(perch / "spool.db-shm"));
}

void lay_out_exclusive_wal(const fs::path& perch) { lay_out_exclusive_wal_of_pages<4096>(perch); }

// Where the log's last frame starts: the commit frame of the long third.
std::uintmax_t last_frame(const fs::path& perch) {
  const auto wal = perch / "spool.db-wal";
  const auto header = caserun::require_ok(support::read_file(wal)).substr(0, 32);
  const auto page_size = static_cast<std::uintmax_t>(static_cast<unsigned char>(header[10])) << 8 |
                         static_cast<unsigned char>(header[11]);
  const auto frame = 24 + page_size;
  return 32 + ((fs::file_size(wal) - 32) / frame - 1) * frame;
}

// Names, kinds, modes, owners, sizes, times and inodes of what the directory holds.
std::string listing(const fs::path& directory) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(directory)) {
    struct stat info {};
    CHECK(::lstat(entry.path().c_str(), &info) == 0);
    entries[entry.path().filename().string()] =
        std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + ":" +
        std::to_string(info.st_gid) + " " + std::to_string(info.st_size) + " bytes, modified " +
        std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) +
        ", changed " + std::to_string(info.st_ctim.tv_sec) + "." +
        std::to_string(info.st_ctim.tv_nsec) + ", inode " + std::to_string(info.st_ino);
  }
  std::string text;
  for (const auto& [name, state] : entries) text.append(name).append(": ").append(state) += '\n';
  return text;
}

// A reader that waits on a FIFO in `directory` is let go by a writer's open.
void release_fifo_readers(const fs::path& directory) {
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.is_fifo()) {
      const support::UniqueFd writer(
          ::open(entry.path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    }
  }
}

support::Result<std::optional<murl::SpoolSnapshot>> snapshot_of(const fs::path& perch) {
  const support::UniqueFd directory(::open(perch.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  CHECK(directory.valid());
  auto reading = std::async(std::launch::async, [fd = directory.get()] {
    return murl::read_spool_snapshot(fd, "spool.db", murl::Deadline::after(kBudget));
  });
  if (reading.wait_for(kHang) == std::future_status::timeout) {
    release_fifo_readers(perch);
    reading.wait();
    caserun::fail("the snapshot was still waiting after 10 s");
  }
  return reading.get();
}

// The text of the first column of the query's first row, or why there is none.
std::string first_text(sqlite3* db, std::string_view query) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, query.data(), static_cast<int>(query.size()), &raw, nullptr) !=
      SQLITE_OK) {
    return std::string("error: ") + sqlite3_errmsg(db);
  }
  const support::SqliteStatement statement(raw);
  if (sqlite3_step(raw) != SQLITE_ROW) return std::string("no row: ") + sqlite3_errmsg(db);
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
  return text ? text : "NULL";
}

// The newest body as SQLite itself reads the spool's files, opening a copy of them as any
// connection would: a log recovered, a hot journal rolled back.
std::string newest_as_sqlite_reads(const fs::path& perch) {
  const auto copy = caserun::require_ok(caserun::TempDir::create("murl-snapshot-reference-"));
  for (const char* suffix : {"", "-journal", "-wal"}) {
    const auto name = "spool.db" + std::string(suffix);
    if (fs::exists(perch / name)) fs::copy_file(perch / name, copy.path() / name);
  }
  const auto spool = caserun::require_ok(Spool::open(copy.path() / "spool.db"));
  const auto bodies = caserun::require_ok(spool.texts(kNewestBody));
  return bodies.empty() || !bodies.front() ? "no row" : *bodies.front();
}

struct Row {
  std::string_view label;
  void (*lay_out)(const fs::path& perch);
  std::string_view newest;  // how the newest body starts; none for an error or no spool
  std::string_view error;   // what the error says; none for a snapshot
};

// Each spool is read as SQLite reads it, or refused at once, and the perch is left as it was.
CASERUN_CASE("spool_snapshot::reads_what_is_committed_and_changes_nothing") {
  const Row rows[] = {
      {"rollback journal spool",
       [](const fs::path& perch) {
         const auto writer = stage(perch, {"PRAGMA journal_mode = DELETE"});
         add_message(writer, "first");
         add_message(writer, "second");
         copy_staged_files(perch);
       },
       "second",
       {}},
      {"log without -shm of a writer in exclusive mode", lay_out_exclusive_wal, "third", {}},
      {"log of 512-byte pages", lay_out_exclusive_wal_of_pages<512>, "third", {}},
      {"log of 64 KiB pages", lay_out_exclusive_wal_of_pages<65536>, "third", {}},
      {"zeroed journal a persistent journal mode keeps",
       [](const fs::path& perch) {
         const auto writer = stage(perch, {"PRAGMA journal_mode = PERSIST"});
         add_message(writer, "first");
         add_message(writer, "second");
         copy_staged_files(perch);
         CHECK(fs::file_size(perch / "spool.db-journal") > 0);
       },
       "second",
       {}},
      {"empty journal a truncating journal mode keeps",
       [](const fs::path& perch) {
         const auto writer = stage(perch, {"PRAGMA journal_mode = TRUNCATE"});
         add_message(writer, "first");
         add_message(writer, "second");
         copy_staged_files(perch);
         CHECK(fs::exists(perch / "spool.db-journal"));
       },
       "second",
       {}},
      {"log and -shm a killed writer left, owned by another account",
       [](const fs::path& perch) {
         const auto writer = stage(perch, {"PRAGMA journal_mode = WAL"});
         add_message(writer, "first");
         add_message(writer, "second");
         copy_staged_files(perch);
         if (::geteuid() != 0) return;
         for (const char* name : {"spool.db-wal", "spool.db-shm"}) {
           CHECK(::chown((perch / name).c_str(), 4242, 4242) == 0);
         }
       },
       "second",
       {}},
      {"log torn in its last frame",
       [](const fs::path& perch) {
         lay_out_exclusive_wal(perch);
         fs::resize_file(perch / "spool.db-wal", fs::file_size(perch / "spool.db-wal") - 100);
       },
       "second",
       {}},
      {"log whose last frame fails its checksum",
       [](const fs::path& perch) {
         lay_out_exclusive_wal(perch);
         flip_byte(perch / "spool.db-wal", last_frame(perch) + 24 + 100);
       },
       "second",
       {}},
      {"log whose last frame has other salts",
       [](const fs::path& perch) {
         lay_out_exclusive_wal(perch);
         flip_byte(perch / "spool.db-wal", last_frame(perch) + 8);
       },
       "second",
       {}},
      {"log whose header fails its checksum",
       [](const fs::path& perch) {
         lay_out_exclusive_wal(perch);
         flip_byte(perch / "spool.db-wal", 12);  // the checkpoint sequence
       },
       "first",
       {}},
      {"hard-linked spool",
       [](const fs::path& perch) {
         const auto writer = stage(perch, {});
         add_message(writer, "linked");
         fs::create_hard_link(perch.parent_path() / "writer/spool.db", perch / "spool.db");
       },
       "linked",
       {}},
      {"hot journal of a writer killed with pages spilled",
       [](const fs::path& perch) {
         const auto writer = stage(perch, {"PRAGMA journal_mode = DELETE"});
         caserun::require_ok(writer.execute("PRAGMA cache_size = 10"));
         add_message(writer, "first");
         caserun::require_ok(writer.execute("BEGIN"));
         for (int i = 0; i < 20; ++i) add_message(writer, kLongThird);
         copy_staged_files(perch);
         caserun::require_ok(writer.execute("ROLLBACK"));
         CHECK(fs::exists(perch / "spool.db-journal"));
       },
       {},
       "spool.db-journal could be a hot journal"},
      {"FIFO as the database",
       [](const fs::path& perch) { CHECK(::mkfifo((perch / "spool.db").c_str(), 0600) == 0); },
       {},
       "spool.db: not a regular file, refused"},
      {"FIFO as the journal",
       [](const fs::path& perch) {
         add_message(stage(perch, {}), "first");
         copy_staged_files(perch);
         CHECK(::mkfifo((perch / "spool.db-journal").c_str(), 0600) == 0);
       },
       {},
       "spool.db-journal: not a regular file, refused"},
      {"FIFO as the log",
       [](const fs::path& perch) {
         add_message(stage(perch, {}), "first");
         copy_staged_files(perch);
         CHECK(::mkfifo((perch / "spool.db-wal").c_str(), 0600) == 0);
       },
       {},
       "spool.db-wal: not a regular file, refused"},
      {"symbolic link as the database",
       [](const fs::path& perch) {
         add_message(stage(perch, {}), "first");
         fs::create_symlink(perch.parent_path() / "writer/spool.db", perch / "spool.db");
       },
       {},
       "spool.db: a symbolic link, refused"},
      {"database over the size bound",
       [](const fs::path& perch) {
         caserun::require_ok(support::write_file(perch / "spool.db", ""));
         fs::resize_file(perch / "spool.db", (std::uintmax_t{64} << 20) + 1);
       },
       {},
       "spool.db: larger than 64 MiB"},
      {"no spool", [](const fs::path&) {}, {}, {}},
  };
  for (const auto& row : rows) {
    const std::string label(row.label);
    const Home home;
    const auto perch = home.path() / "murlery/p";
    fs::create_directories(perch);
    row.lay_out(perch);
    const auto before = listing(perch);
    auto snapshot = snapshot_of(perch);
    CHECK_EQ(listing(perch), before, label + ": the perch changed");
    if (!row.error.empty()) {
      CHECK_MSG(!snapshot.ok(), label + ": read, though it cannot be");
      CHECK_MSG(snapshot.message().contains(row.error), label + ": error: " + snapshot.message());
      continue;
    }
    const auto found = caserun::require_ok(std::move(snapshot), label);
    if (row.newest.empty()) {
      CHECK_MSG(!found, label + ": a snapshot of no file");
      continue;
    }
    CHECK_MSG(found.has_value(), label + ": no snapshot");
    const auto newest = first_text(found->database.get(), kNewestBody);
    CHECK_MSG(newest.starts_with(row.newest), label + ": newest " + newest.substr(0, 40));
    CHECK_EQ(newest, newest_as_sqlite_reads(perch), label + ": SQLite reads otherwise");
  }
}

// A writer in `journal_mode`, checkpointing often, commits a burst of transactions as each
// snapshot starts, so that the snapshot's first read races it: every snapshot taken is one
// committed state, never a mix of two, and nearly all are taken once the writer is quiet again.
void check_snapshots_while_a_writer_commits(const std::string& journal_mode) {
  const Home home;
  const auto perch = home.path() / "murlery/p";
  const auto writer = caserun::require_ok(Spool::create(perch / "spool.db"));
  caserun::require_ok(writer.texts("PRAGMA journal_mode = " + journal_mode));
  caserun::require_ok(writer.texts("PRAGMA wal_autocheckpoint = 8"));
  caserun::require_ok(writer.execute(std::string(test_support::kMessagesTable) +
                                     "PRAGMA cache_size = 10; PRAGMA synchronous = OFF;"
                                     "CREATE TABLE counter (n INTEGER NOT NULL);"
                                     "INSERT INTO counter VALUES (1);"
                                     "INSERT INTO messages (from_id, body) VALUES ('w', '')"));
  std::atomic<bool> stop{false};
  std::atomic<bool> burst_wanted{false};
  std::string writer_error;
  // Each transaction adds a message of a few pages and keeps only the newest hundred.
  std::thread committing([&] {
    while (!stop && writer_error.empty()) {
      if (!burst_wanted.exchange(false)) {
        std::this_thread::sleep_for(100us);
        continue;
      }
      for (int i = 0; i < 3 && writer_error.empty(); ++i) {
        const auto committed = writer.execute(
            "BEGIN IMMEDIATE; UPDATE counter SET n = n + 1;"
            "INSERT INTO messages (from_id, body) VALUES ('w', hex(randomblob(6000)));"
            "DELETE FROM messages WHERE id <= (SELECT n FROM counter) - 100; COMMIT");
        if (!committed) writer_error = committed.message();
      }
    }
  });
  constexpr int kSnapshots = 200;
  int taken = 0;
  std::string inconsistent;
  for (int i = 0; i < kSnapshots && inconsistent.empty(); ++i) {
    burst_wanted = true;
    auto snapshot = snapshot_of(perch);
    if (!snapshot) {
      if (!snapshot.message().contains("cannot tell")) inconsistent = snapshot.message();
      continue;
    }
    ++taken;
    const auto held = caserun::require_some(std::move(*snapshot));
    sqlite3* db = held.database.get();
    const auto check = first_text(db, "PRAGMA quick_check");
    const auto agree = first_text(db,
                                  "SELECT n = (SELECT max(id) FROM messages) AND"
                                  " min(n, 100) = (SELECT count(*) FROM messages) FROM counter");
    if (check != "ok" || agree != "1") {
      inconsistent.append("quick_check ").append(check).append(", agree ").append(agree);
    }
  }
  stop = true;
  committing.join();
  CHECK_MSG(writer_error.empty(), journal_mode + ": the writer failed: " + writer_error);
  CHECK_MSG(inconsistent.empty(),
            journal_mode + ": snapshot " + std::to_string(taken) + ": " + inconsistent);
  CHECK_MSG(taken > kSnapshots / 2, journal_mode + ": only " + std::to_string(taken) + " taken");
}

CASERUN_CASE("spool_snapshot::is_one_committed_state_while_a_writer_commits") {
  check_snapshots_while_a_writer_commits("WAL");
  check_snapshots_while_a_writer_commits("DELETE");
}

}  // namespace
