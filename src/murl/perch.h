// Perches: the working directories of murl instances, "murlery/<name>/" under the home, each
// holding a "ready" marker and an "info.json" record with the instance's `session_id` and `mode`.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "murl/deadline.h"

namespace murl {

struct Perch {
  std::string name;  // the directory's own name: the only text that goes into paths
  std::filesystem::path directory;
  std::string mode;  // from info.json; empty when absent
};

// The `mode` of a perch record (info.json text) that names `session_id`, empty when it has none;
// none when the text is no JSON object or names another session.
std::optional<std::string> mode_if_session(std::string_view record, std::string_view session_id);

// Whether `record` can name `session_id` at all, judged from its bytes without parsing them. A
// record names a session in a JSON string whose value is the id, and such a string is written
// either as the id itself between quotation marks or with an escape, so with a backslash. False
// means that mode_if_session gives none; true that it has to be asked.
bool may_name_session(std::string_view record, std::string_view session_id);

// The mode of the perch in `directory` when it is a directory (not a link to one), is ready, and
// its record names `session_id`.
std::optional<std::string> perch_mode(const std::filesystem::path& directory,
                                      std::string_view session_id);

std::filesystem::path murlery_path(const std::filesystem::path& home);

// Whether `directory` is a perch that can take a notice: a directory (not a link to one) that is
// ready, whatever session its record names.
bool is_ready_perch(const std::filesystem::path& directory);

// Whether `name`, read from a file murl does not trust, can only name a directory in murlery: not
// empty, ".", ".." or anything with a slash or a NUL.
bool is_perch_name(std::string_view name);

// What one look through murlery found for a session: the entries whose record names it.
struct PerchScan {
  struct Claim {
    std::string name;  // the entry's own name
    std::string mode;
    // Why the entry is no perch although its record names the session ("a symbolic link", "not
    // ready"); empty when it is one.
    std::string_view why_no_perch;
  };
  std::vector<Claim> claims;  // in byte order of names
  std::size_t looked_at = 0;  // entries of murlery looked at
  bool gave_up = false;       // the deadline came before every entry was looked at: no answer
  std::string error;          // why murlery could not be listed (a missing one has no perch)
};

// Whether a scan reads the records of entries that are symbolic links: they are no perches, so the
// hook need not; `murl status` does, to tell why a session has no perch.
enum class LinkedRecords { skipped, read };

// Lists murlery once and reads each entry's "info.json" (not through a link) into one buffer; a
// record that cannot name the session by its bytes is not parsed, and only an entry whose record
// names it has its type and its "ready" marker looked at. Gives up when `deadline` passes, so that
// the scan ends within the run's budget whatever the perches hold. An empty session id is named
// by no record.
PerchScan scan_perches(const std::filesystem::path& home, std::string_view session_id,
                       const Deadline& deadline, LinkedRecords linked);

// The first claim of `scan`, in byte order of names, that is a perch; none when none is or the
// scan gave up.
std::optional<Perch> first_perch(const std::filesystem::path& home, const PerchScan& scan);

// What looking for a session's perch came to.
struct PerchSearch {
  std::optional<Perch> perch;
  std::size_t looked_at = 0;  // entries of murlery a scan looked at; 0 when none was needed
  bool gave_up = false;       // the scan ran out of time: no answer, and nothing is to be done
};

// The perch whose info.json records `session_id`, or none. Perches are tried in byte order of
// their names, so the same home always gives the same perch. A perch directory that is a symbolic
// link is not a perch: murl writes nothing through a link.
PerchSearch find_perch(const std::filesystem::path& home, std::string_view session_id,
                       const Deadline& deadline);

// What a scan that gave up after looking at `looked_at` entries says of it, in a diagnostic or a
// report.
std::string scan_gave_up_text(std::size_t looked_at);

}  // namespace murl
