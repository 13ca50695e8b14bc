#include "spool/spool_snapshot.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

#include "support/retry.h"
#include "support/system_error.h"
#include "support/unique_fd.h"

namespace murl {
namespace {

// SQLite's file formats: the database header, the rollback journal's header (zeroed, or the file
// emptied, when its transaction ends), and the write-ahead log's header and frames.
constexpr std::size_t kDatabaseHeaderBytes = 100;
constexpr std::size_t kJournalHeaderBytes = 28;
constexpr std::size_t kWalHeaderBytes = 32;
constexpr std::size_t kWalFrameHeaderBytes = 24;
constexpr std::uint32_t kWalMagic = 0x377f0682;  // the low bit chooses the checksums' byte order
constexpr std::uint32_t kWalVersion = 3007000;

// A writer that commits while the files are read makes the read worthless; it is read again a
// few times, a little later each time.
constexpr int kReadAttempts = 8;
constexpr std::chrono::milliseconds kFirstPause{1};

std::uint32_t big_endian_32(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

std::uint32_t little_endian_32(const unsigned char* bytes) {
  return std::uint32_t{bytes[3]} << 24 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[0]};
}

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

struct FreeSqliteMemory {
  void operator()(unsigned char* memory) const { sqlite3_free(memory); }
};
// Memory that sqlite3_deserialize can take over and free.
using SqliteBytes = std::unique_ptr<unsigned char[], FreeSqliteMemory>;

// One of the spool's files as it was found: open, what identifies its state, its first bytes.
struct FoundFile {
  support::UniqueFd fd;
  struct stat info {};
  std::string header;
};

// Reads the first `size` bytes in bounded pieces; false when the file ended first (it changed
// under the read) or a read failed (errno is then not 0).
bool read_exactly(int fd, unsigned char* into, std::size_t size) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  errno = 0;
  for (std::size_t done = 0; done < size;) {
    const auto piece = std::min(kPiece, size - done);
    const ssize_t got = support::retry_on_eintr(
        [&] { return ::pread(fd, into + done, piece, static_cast<off_t>(done)); });
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// Opens `name` without following a link or waiting on a FIFO, and checks by the descriptor that
// it is a regular file. None when it is not there.
support::Result<std::optional<FoundFile>> find_file(int directory, const std::string& name,
                                                    std::size_t header_bytes) {
  FoundFile found;
  found.fd.reset(::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!found.fd.valid()) {
    if (errno == ENOENT) return std::optional<FoundFile>();
    if (errno == ELOOP) return support::Error{name + ": a symbolic link, refused"};
    return support::system_error("open", name, errno);
  }
  if (::fstat(found.fd.get(), &found.info) != 0) return support::system_error("stat", name, errno);
  if (!S_ISREG(found.info.st_mode)) return support::Error{name + ": not a regular file, refused"};
  found.header.resize(std::min(header_bytes, static_cast<std::size_t>(found.info.st_size)));
  if (!read_exactly(found.fd.get(), reinterpret_cast<unsigned char*>(found.header.data()),
                    found.header.size())) {
    // A file that shrank meanwhile is told apart by the state compared after the read.
    if (errno != 0) return support::system_error("read", name, errno);
    found.header.clear();
  }
  return std::optional(std::move(found));
}

struct SpoolFiles {
  std::optional<FoundFile> database;
  std::optional<FoundFile> journal;
  std::optional<FoundFile> wal;
};

support::Result<SpoolFiles> find_spool_files(int directory, const std::string& name) {
  SpoolFiles files;
  for (auto [file, suffix, header_bytes] :
       {std::tuple(&files.database, "", kDatabaseHeaderBytes),
        std::tuple(&files.journal, "-journal", kJournalHeaderBytes),
        std::tuple(&files.wal, "-wal", kWalHeaderBytes)}) {
    auto found = find_file(directory, name + suffix, header_bytes);
    if (!found) return found.error();
    *file = std::move(*found);
  }
  return files;
}

// Whether the file is the same and unchanged: a write changes its size, times or header (the
// database's change counter, the log's salts, the journal's nonce), a replacement its inode.
bool same_state(const std::optional<FoundFile>& before, const std::optional<FoundFile>& after) {
  if (!before || !after) return !before && !after;
  const auto& a = before->info;
  const auto& b = after->info;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec &&
         before->header == after->header;
}

bool same_state(const SpoolFiles& before, const SpoolFiles& after) {
  return same_state(before.database, after.database) && same_state(before.journal, after.journal) &&
         same_state(before.wal, after.wal);
}

// As SQLite judges a journal on opening a database: one whose header its transaction's end did
// not zero (or empty) is rolled back first. Without locking, a live writer's journal looks the
// same; either way the database file may hold pages that are not committed.
bool could_be_hot(const std::optional<FoundFile>& journal) {
  return journal && std::ranges::any_of(journal->header, [](char byte) { return byte != 0; });
}

// SQLite's running checksum over a log's header and frames, in 32-bit words of the byte order
// the log's magic names.
struct WalChecksum {
  bool big_endian = true;
  std::uint32_t first = 0;
  std::uint32_t second = 0;

  void add(const unsigned char* bytes, std::size_t size) {
    const auto word = big_endian ? big_endian_32 : little_endian_32;
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
      first += word(bytes + i) + second;
      second += word(bytes + i + 4) + first;
    }
  }
  bool matches(const unsigned char* stored) const {
    return first == big_endian_32(stored) && second == big_endian_32(stored + 4);
  }
};

// What a log's last valid commit makes of the database: its frames are the first `frames`, and
// the database is `pages` pages of `page_size` bytes.
struct WalCommit {
  std::uint32_t page_size = 0;
  std::uint32_t pages = 0;
  std::size_t frames = 0;
};

// The last commit of `wal` as SQLite recovers a log: frames are read while each holds a page,
// carries the header's salts and continues the checksum; those after the last commit frame among
// them belong to no committed transaction. None for a log with an invalid header (SQLite
// ignores it) or no commit.
support::Result<std::optional<WalCommit>> last_wal_commit(std::string_view wal,
                                                          const std::string& name) {
  if (wal.size() < kWalHeaderBytes) return std::optional<WalCommit>();
  const unsigned char* header = bytes_of(wal);
  const std::uint32_t magic = big_endian_32(header);
  const std::uint32_t page_size = big_endian_32(header + 8);
  if ((magic & ~1U) != kWalMagic || page_size < 512 || page_size > 65536 ||
      (page_size & (page_size - 1)) != 0) {
    return std::optional<WalCommit>();
  }
  WalChecksum checksum{.big_endian = (magic & 1U) != 0};
  checksum.add(header, kWalHeaderBytes - 8);
  if (!checksum.matches(header + kWalHeaderBytes - 8)) return std::optional<WalCommit>();
  if (const auto version = big_endian_32(header + 4); version != kWalVersion) {
    return support::Error{name + ": log format " + std::to_string(version) + " is not " +
                          std::to_string(kWalVersion) + ", the one SQLite writes"};
  }

  std::optional<WalCommit> commit;
  const std::size_t frame_bytes = kWalFrameHeaderBytes + page_size;
  std::size_t frames = 0;
  for (std::size_t at = kWalHeaderBytes; at + frame_bytes <= wal.size(); at += frame_bytes) {
    const unsigned char* frame = header + at;
    if (big_endian_32(frame) == 0 || std::memcmp(frame + 8, header + 16, 8) != 0) break;
    checksum.add(frame, 8);
    checksum.add(frame + kWalFrameHeaderBytes, page_size);
    if (!checksum.matches(frame + 16)) break;
    ++frames;
    if (const std::uint32_t pages = big_endian_32(frame + 4); pages != 0) {
      commit = WalCommit{page_size, pages, frames};
    }
  }
  return commit;
}

// The database's bytes as a snapshot holds them.
struct Image {
  SqliteBytes bytes;
  std::size_t size = 0;
  std::size_t capacity = 0;
};

// The database's page size as its header gives it (1 stands for 65536); 0 without a header.
std::uint32_t database_page_size(const Image& image) {
  if (image.size < kDatabaseHeaderBytes) return 0;
  const std::uint32_t size = std::uint32_t{image.bytes[16]} << 8 | image.bytes[17];
  return size == 1 ? 65536 : size;
}

// Lays the pages of the log's committed frames over the database and gives it the size of the
// last commit.
support::Status apply_wal(Image& image, std::string_view wal, const WalCommit& commit,
                          const std::string& name) {
  const std::uint64_t size = std::uint64_t{commit.pages} * commit.page_size;
  if (size > kMaxSnapshotFileBytes) {
    return support::Error{name + ": its database of " + std::to_string(size) +
                          " bytes is larger than 64 MiB, the most a spool's snapshot reads"};
  }
  if (const auto own = database_page_size(image); own != 0 && own != commit.page_size) {
    return support::Error{name + ": its pages of " + std::to_string(commit.page_size) +
                          " bytes are not the database's " + std::to_string(own)};
  }
  if (size > image.capacity) {
    auto* grown = static_cast<unsigned char*>(sqlite3_realloc64(image.bytes.get(), size));
    if (grown == nullptr) return support::Error{name + ": out of memory"};
    static_cast<void>(image.bytes.release());
    image.bytes.reset(grown);
    image.capacity = size;
  }
  // Pages past the database file's end read as zeros, as SQLite reads them.
  if (size > image.size) std::memset(image.bytes.get() + image.size, 0, size - image.size);
  image.size = size;
  const std::size_t frame_bytes = kWalFrameHeaderBytes + commit.page_size;
  for (std::size_t i = 0; i < commit.frames; ++i) {
    const unsigned char* frame = bytes_of(wal) + kWalHeaderBytes + i * frame_bytes;
    const std::uint32_t page = big_endian_32(frame);
    if (page > commit.pages) continue;  // cut off by the commit's size
    std::memcpy(image.bytes.get() + std::size_t{page - 1} * commit.page_size,
                frame + kWalFrameHeaderBytes, commit.page_size);
  }
  return {};
}

support::Status check_size(const FoundFile& file, const std::string& name) {
  if (static_cast<std::uint64_t>(file.info.st_size) <= kMaxSnapshotFileBytes) return {};
  return support::Error{name + ": larger than 64 MiB, the most a spool's snapshot reads"};
}

// The committed database from the files found, or none when one of them ended early.
support::Result<std::optional<Image>> read_image(const SpoolFiles& files, const std::string& name) {
  if (auto bounded = check_size(*files.database, name); !bounded) return bounded.error();
  Image image;
  image.size = static_cast<std::size_t>(files.database->info.st_size);
  image.capacity = std::max<std::size_t>(image.size, 1);  // an empty database still needs memory
  image.bytes.reset(static_cast<unsigned char*>(sqlite3_malloc64(image.capacity)));
  if (!image.bytes) return support::Error{name + ": out of memory"};
  if (!read_exactly(files.database->fd.get(), image.bytes.get(), image.size)) {
    if (errno != 0) return support::system_error("read", name, errno);
    return std::optional<Image>();
  }
  // SQLite ignores the log of an empty database.
  if (files.wal && image.size > 0) {
    const auto wal_name = name + "-wal";
    if (auto bounded = check_size(*files.wal, wal_name); !bounded) return bounded.error();
    std::string wal(static_cast<std::size_t>(files.wal->info.st_size), '\0');
    if (!read_exactly(files.wal->fd.get(), reinterpret_cast<unsigned char*>(wal.data()),
                      wal.size())) {
      if (errno != 0) return support::system_error("read", wal_name, errno);
      return std::optional<Image>();
    }
    const auto commit = last_wal_commit(wal, wal_name);
    if (!commit) return commit.error();
    if (*commit) {
      if (auto applied = apply_wal(image, wal, **commit, wal_name); !applied) {
        return applied.error();
      }
    }
  }
  // The copy has no log beside it: bytes 18 and 19 say it is read as a rollback-journal database.
  if (image.size >= kDatabaseHeaderBytes && image.bytes[18] == 2 && image.bytes[19] == 2) {
    image.bytes[18] = 1;
    image.bytes[19] = 1;
  }
  return std::optional(std::move(image));
}

support::Result<SpoolSnapshot> open_image(Image image, const std::string& name) {
  const auto failed = [&](sqlite3* db) {
    return support::Error{name +
                          ": open the snapshot: " + (db ? sqlite3_errmsg(db) : "out of memory")};
  };
  sqlite3* raw = nullptr;
  const int opened =
      sqlite3_open_v2(":memory:", &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE, nullptr);
  support::SqliteDatabase db(raw);
  if (opened != SQLITE_OK) return failed(raw);
  // A sort or temporary table never makes a file outside the perch.
  if (sqlite3_exec(raw, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return failed(raw);
  }
  // SQLite frees the bytes with the connection, or at once when it fails.
  if (sqlite3_deserialize(
          raw, "main", image.bytes.release(), static_cast<sqlite3_int64>(image.size),
          static_cast<sqlite3_int64>(image.capacity),
          SQLITE_DESERIALIZE_READONLY | SQLITE_DESERIALIZE_FREEONCLOSE) != SQLITE_OK) {
    return failed(raw);
  }
  return SpoolSnapshot{std::move(db)};
}

support::Error cannot_tell(const std::string& database, std::string_view why) {
  return {database + ": cannot tell what is committed: " + std::string(why)};
}

}  // namespace

support::Result<std::optional<SpoolSnapshot>> read_spool_snapshot(int directory,
                                                                  std::string_view name,
                                                                  const Deadline& deadline) {
  const std::string database(name);
  auto pause = kFirstPause;
  for (int attempt = 1;; ++attempt) {
    auto before = find_spool_files(directory, database);
    if (!before) return before.error();
    if (!before->database) return std::optional<SpoolSnapshot>();
    std::string why;
    if (could_be_hot(before->journal)) {
      why = database +
            "-journal could be a hot journal: the database may hold pages of a "
            "transaction that is to be rolled back";
    } else {
      auto image = read_image(*before, database);
      const auto after = find_spool_files(directory, database);
      if (!after) return after.error();
      // What a read of files that changed meanwhile made of them, error or not, means nothing.
      if (same_state(*before, *after)) {
        if (!image) return image.error();
        if (*image) {
          auto snapshot = open_image(std::move(**image), database);
          if (!snapshot) return snapshot.error();
          return std::optional(std::move(*snapshot));
        }
      }
      why = "its files kept changing while they were read";
    }
    if (attempt == kReadAttempts || deadline.passed()) return cannot_tell(database, why);
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(pause, deadline.remaining()));
    pause *= 2;
  }
}

}  // namespace murl
