/*
 * Lays out the files a run of the tool starts from and reads back what the run leaves. Layout
 * helpers return a Result or Status that their callers unwrap with require_ok, so a failed step
 * ends the case before the tool is started. Reads go through read_whole_file, which reports
 * failure as absent bytes instead of stopping; read_sentinel builds on it, adding the UTF-8 check
 * and stopping the case on an oversized file.
 */
#include "version_changelog/fixtures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "caserun/check.h"
#include "support/result.h"
#include "support/unique_fd.h"
#include "support/whole_file.h"
#include "test_support/fixture_changelog.h"
#include "version_changelog/text.h"

namespace version_changelog {

void write_changelog(const std::filesystem::path& plugin_root) {
  write_file_or_stop(plugin_root / "CHANGELOG.md", test_support::kFixtureChangelog);
}

namespace {

// The members that differ between kinds of perch; perch_record fills in the rest the same way for
// each.
struct PerchKind {
  std::string_view mode;
  std::string_view session_id;
  std::string_view state;
};

constexpr PerchKind kPlain{"listen", "test-session", "listener"};
constexpr PerchKind kLive{"live", "test-session-live", "live"};
constexpr PerchKind kPsyche{"psyche", "test-session-psyche", "psyche"};

// The tool resolves a perch by this record, so its text is what the tool parses, member for
// member; an ordered object keeps the members in the order they are inserted.
support::Result<std::string> perch_record(std::string_view murl_id, const PerchKind& kind) {
  const auto pid = static_cast<unsigned>(::getpid());
  nlohmann::ordered_json record;
  record["murl_id"] = murl_id;
  record["started"] = "2026-05-17 00:00:00 PDT";
  record["pid"] = pid;
  record["parent_pid"] = pid;
  record["mode"] = kind.mode;
  record["session_id"] = kind.session_id;
  record["state"] = kind.state;
  record["project_history"] = nlohmann::ordered_json::array();
  // dump() throws when a string is not valid UTF-8, which a caller's murl_id could be; the
  // exception becomes an Error so that lay_out_perch handles it like any other failure.
  try {
    return record.dump();
  } catch (const nlohmann::json::exception& error) {
    return support::Error{std::string("serialise info.json: ") + error.what()};
  }
}

support::Status make_directories(const std::filesystem::path& directory) {
  // The error_code overload reports failure without throwing, and a directory that already exists
  // is no error, so perches can share the murlery parent.
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (!error) return {};
  return support::Error{"create directory " + directory.string() + ": " + error.message()};
}

void lay_out_perch(const std::filesystem::path& home, std::string_view murl_id,
                   const PerchKind& kind) {
  const std::filesystem::path directory = home / "murlery" / murl_id;
  // Must come first: both files below are written inside this directory.
  caserun::require_ok(make_directories(directory));
  write_file_or_stop(directory / "ready", "");
  write_file_or_stop(directory / "info.json", caserun::require_ok(perch_record(murl_id, kind)));
}

}  // namespace

void make_perch(const std::filesystem::path& home, std::string_view murl_id) {
  lay_out_perch(home, murl_id, kPlain);
}

void make_live_and_psyche_perches(const std::filesystem::path& home, std::string_view live_id) {
  lay_out_perch(home, live_id, kLive);
  lay_out_perch(home, psyche_id(live_id), kPsyche);
}

std::string psyche_id(std::string_view live_id) { return std::string(live_id) + "-psyche"; }

namespace {

std::filesystem::path sentinel_path(const std::filesystem::path& home) {
  return home / "last-seen-version.json";
}

}  // namespace

void write_sentinel(const std::filesystem::path& home, std::string_view version) {
  // The version is not escaped, so a quote or backslash in it would change the JSON. With 1.10.9
  // the file holds {"version":"1.10.9"}.
  write_raw_sentinel(home, "{\"version\":\"" + std::string(version) + "\"}");
}

void write_raw_sentinel(const std::filesystem::path& home, std::string_view contents) {
  write_file_or_stop(sentinel_path(home), contents);
}

std::optional<std::string> read_sentinel(const std::filesystem::path& home) {
  const std::filesystem::path path = sentinel_path(home);
  WholeFile file = read_whole_file(path);
  // Tested before the bytes, which are absent here too: otherwise an oversized sentinel would be
  // returned as none and look like a missing one.
  if (file.too_large) {
    caserun::fail("sentinel " + decode_utf8_lossy(path.native()) + " holds more than " +
                  std::string(kReadLimitText) +
                  ", the most the suite reads of a file: it cannot be judged");
  }
  if (!file.bytes || !is_valid_utf8(*file.bytes)) return std::nullopt;
  return std::move(file.bytes);
}

// Ties the wording to the number: 64 << 20 is 67,108,864 bytes, or 64 MiB. Changing the limit
// alone stops the build until the text follows.
static_assert(support::kReadFileLimit == std::size_t{64} << 20, "kReadLimitText names the bound");

WholeFile read_whole_file(const std::filesystem::path& path) {
  // O_NONBLOCK so that opening a FIFO planted at the path does not wait for a writer.
  const support::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  // fstat examines the descriptor already open, so the file checked is the file read even if the
  // path is replaced meanwhile. Directories, FIFOs and devices end here with no bytes and
  // too_large false.
  if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  // A file of exactly the limit passes; one byte more is refused before anything is read.
  if (static_cast<std::uintmax_t>(info.st_size) > support::kReadFileLimit) {
    return {.bytes = std::nullopt, .too_large = true};
  }
  std::string bytes;
  switch (support::read_to_end(file.get(), support::kReadFileLimit, bytes)) {
    case support::ReadEnd::at_end:
      return {.bytes = std::move(bytes), .too_large = false};
    case support::ReadEnd::over_limit:  // it grew while it was read
      return {.bytes = std::nullopt, .too_large = true};
    // A read that ends any other way drops the partial bytes, so a caller gets the whole file or
    // nothing.
    default:
      return {};
  }
}

void write_file_or_stop(const std::filesystem::path& path, std::string_view bytes) {
  caserun::require_ok(support::write_file(path, bytes));
}

bool has_metadata(const std::filesystem::path& path) {
  struct stat metadata {};
  return ::stat(path.c_str(), &metadata) == 0;
}

}  // namespace version_changelog
