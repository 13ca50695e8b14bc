// Perches: the working directories of murl instances, "murlery/<name>/" under the home, each
// holding a "ready" marker and an "info.json" record with the instance's `session_id`, `mode` and
// `pid`.
#pragma once

#include <time.h>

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
  std::string mode;            // from info.json; empty when absent
  bool instance_runs = false;  // the record's `pid` is a live process
};

// What a perch record (info.json text) that names a session says of its instance.
struct PerchRecord {
  std::string mode;    // empty when it has none
  int pid = 0;         // the instance's process; 0 when the record names none that can be one
  timespec written{};  // when the file was last written, which its instance had started by
};

// The record's facts when it is a JSON object that names `session_id`; none otherwise.
std::optional<PerchRecord> record_if_session(std::string_view record, std::string_view session_id);

// The `mode` of a perch record that names `session_id`, as record_if_session gives it.
std::optional<std::string> mode_if_session(std::string_view record, std::string_view session_id);

// Whether `record` can name `session_id` at all, judged from its bytes without parsing them: some
// JSON string in it is the id, written as it is between quotation marks or with escapes, which
// are decoded (an escape that cannot be decoded counts as a match). False means that
// mode_if_session gives none; true that it has to be asked. Linear in the record.
bool may_name_session(std::string_view record, std::string_view session_id);

// Whether the instance that wrote a record at `written` runs as process `pid`: a process of that
// id exists and had started by then. A pid reused by a process started later fails, and so does
// one whose start cannot be read, and one murl may not signal: "cannot tell" is not "runs".
bool process_runs(int pid, const timespec& written);

// The perch in `directory` when it is a directory (not a link to one), is ready, and its record
// names `session_id`, with its mode and whether its instance runs.
std::optional<Perch> perch_of_session(const std::filesystem::path& directory,
                                      std::string_view session_id);

std::filesystem::path murlery_path(const std::filesystem::path& home);

// Whether `directory` is a perch that can take a notice: a directory (not a link to one) that is
// ready, whatever session its record names.
bool is_ready_perch(const std::filesystem::path& directory);

// Whether `name`, read from a file murl does not trust, can only name a directory in murlery: not
// empty, ".", ".." or anything with a slash or a NUL.
bool is_perch_name(std::string_view name);

// Where a look through murlery that ran out of time stopped, so that the next goes on from there
// instead of starting again.
struct ScanProgress {
  // murlery's modification time when the scan began (listing_stamp): a scan that would go on in a
  // listing changed since then starts again, since an entry made since may lie behind `position`.
  std::string listing;
  long position = 0;                   // the listing's position after the last entry looked at
  std::size_t looked_at = 0;           // entries looked at, by this scan and those it goes on from
  std::vector<std::string> claimants;  // entries looked at whose record named the session
};

// murlery's modification time, which every entry made, renamed or removed in it changes, as text;
// empty when it cannot be had.
std::string listing_stamp(const std::filesystem::path& home);

// What one look through murlery found for a session: the entries whose record names it.
struct PerchScan {
  struct Claim {
    std::string name;  // the entry's own name
    std::string mode;
    int pid = 0;  // the record's instance; 0 for none
    timespec written{};
    // Why the entry is no perch although its record names the session ("a symbolic link", "not
    // ready"); empty when it is one.
    std::string_view why_no_perch;
  };
  std::vector<Claim> claims;  // in byte order of names; complete only once the scan ends
  bool gave_up = false;       // the deadline came before every entry was looked at: no answer
  ScanProgress progress;      // how far it got: where it stopped, when it gave up
  std::size_t looked_at_before = 0;  // of progress.looked_at, by the scans it went on from
  std::string error;                 // why murlery could not be listed (a missing one has no perch)
};

// Whether a scan reads the records of entries that are symbolic links: they are no perches, so the
// hook need not; `murl status` does, to tell why a session has no perch.
enum class LinkedRecords { skipped, read };

// Lists murlery once, from where `from` stopped, and reads each entry's "info.json" (not through a
// link) into one buffer; a record that cannot name the session by its bytes is not parsed, and
// only an entry whose record names it has its type and its "ready" marker looked at. Gives up when
// `deadline` passes, so that the scan ends within the run's budget whatever the perches hold. Once
// it ends, the claimants `from` names are looked at again and are among its claims. An empty
// session id is named by no record. A listing that changed since `from` was taken may pass an
// entry by; a scan that then finds no perch is followed by a fresh one at the next Stop.
PerchScan scan_perches(const std::filesystem::path& home, std::string_view session_id,
                       const Deadline& deadline, LinkedRecords linked,
                       const ScanProgress& from = {});

// The owner of the session among the claims of `scan` that are perches: of those, the first in
// byte order of names whose instance runs, else the first; none when none is or the scan gave up.
// Only the claims passed before a live one pay for a look at their process.
std::optional<Perch> owner_of(const std::filesystem::path& home, const PerchScan& scan);

// What looking for a session's perch came to.
struct PerchSearch {
  std::optional<Perch> perch;
  std::size_t looked_at = 0;  // entries of murlery scans have looked at; 0 when none was needed
  bool gave_up = false;       // the scan ran out of time: no answer yet, and nothing is to be done
  // Why the index could not keep what this search found, for its user to mend; empty when it could.
  std::string index_problem;
};

// What a scan that gave up after `looked_at` entries in all says of it, in a diagnostic or a
// report.
std::string scan_gave_up_text(std::size_t looked_at);

}  // namespace murl
