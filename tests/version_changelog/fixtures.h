// What a case lays out in its sandbox before the tool runs, and reads after: the changelog,
// perches, the sentinel, and whole files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace version_changelog {

// The changelog `CHANGELOG.md` in the plugin root, from which the tool builds its notice: six
// releases, 1.10.10 down to 1.10.5, so that 1.10.9 is one step and 1.10.5 five steps behind.
// Creates or truncates the file and writes the fixed 312 bytes (25 lines, each ended by a line
// feed) in one write; stops the case on any error.
void write_changelog(const std::filesystem::path& plugin_root);

// Perches laid out before a run: home/murlery/<id>/ with an empty `ready` file and an `info.json`
// record, written compactly with its members in this order: murl_id, started (a fixed time),
// pid and parent_pid (both this process's id, which lives as long as the tool's run), mode,
// session_id, state, project_history ([]). Each call stops the case on any error.
// A plain perch: mode "listen", session "test-session", state "listener".
void make_perch(const std::filesystem::path& home, std::string_view murl_id);

// The live perch (mode and state "live", session "test-session-live"), complete before its
// psyche perch psyche_id(live_id) (mode and state "psyche", session "test-session-psyche").
void make_live_and_psyche_perches(const std::filesystem::path& home, std::string_view live_id);

// The live id followed by "-psyche".
std::string psyche_id(std::string_view live_id);

// The sentinel `last-seen-version.json` in the home directory: written before a run, read back
// after it. Writers create or truncate the file and stop the case on any error; the reader
// never stops it.
// {"version":"<version>"}, the version put in verbatim (20 bytes for 1.10.9).
void write_sentinel(const std::filesystem::path& home, std::string_view version);

// `contents` byte for byte, for sentinels the tool must treat as unusable.
void write_raw_sentinel(const std::filesystem::path& home, std::string_view contents);

// The whole file as stored, or none when it cannot be read, is no regular file (a FIFO the tool
// left there is not waited on) or is not valid UTF-8. An empty file is an empty text. A file
// larger than the suite reads (read_whole_file) stops the case with "sentinel <path> holds more
// than 64 MiB, the most the suite reads of a file: it cannot be judged".
std::optional<std::string> read_sentinel(const std::filesystem::path& home);

// Whole-file access for fixtures and judgements, beside support/whole_file.h's reads and writes.
// What a bounded read of a whole file found: its bytes, or none when the path names no regular
// file (a FIFO is not waited on) or it cannot be read. A file larger than
// support::kReadFileLimit, far above any file a tool could mean and a bound against an endless
// one, is not read: too_large says so.
struct WholeFile {
  std::optional<std::string> bytes;
  bool too_large = false;
};
WholeFile read_whole_file(const std::filesystem::path& path);

// The bound, as the suite's messages name it.
inline constexpr std::string_view kReadLimitText = "64 MiB";

// As support::write_file, but stops the case with the unexpected-error report on failure.
void write_file_or_stop(const std::filesystem::path& path, std::string_view bytes);

// Whether the file system gives metadata for the path, following links. Any failure to get it,
// whatever the reason, counts as absent.
bool has_metadata(const std::filesystem::path& path);

}  // namespace version_changelog
