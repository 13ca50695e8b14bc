// `murl status`: what murl knows of a home and, given a session, of its perch, and what the next
// Stop would do there, for a person or a script. It only reads: nothing is created, written,
// renamed or locked, and the spool is opened read-only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "murl/current_version.h"
#include "murl/deadline.h"
#include "murl/delivery.h"
#include "murl/perch.h"
#include "murl/semver.h"
#include "spool/spool.h"
#include "support/result.h"

namespace murl {

struct StatusInputs {
  std::filesystem::path home;                        // QOB_HOME
  std::optional<std::filesystem::path> plugin_root;  // CLAUDE_PLUGIN_ROOT
  std::optional<std::string> version_override;       // QOB_OVERRIDE_PKG_VERSION, when set
  bool echo_commune = false;                         // MURL_ECHO_COMMUNE is "1"
  std::optional<std::string> session_id;             // --session
};

struct SentinelState {
  enum class Kind { names, missing, malformed, unreadable };
  Kind kind = Kind::missing;
  std::optional<Semver> version;  // for names
  std::string detail;             // why, for malformed and unreadable
};

struct PerchState {
  std::optional<Perch> perch;
  std::string found_by;  // "index" or "scan"
  std::optional<std::string> psyche_perch;
  std::string why_none;  // when there is no perch
  // Entries of murlery that Stops whose scan ran out of time looked at, which the next goes on
  // from.
  std::size_t looked_at_by_earlier_stops = 0;
};

// What the next Stop would do, in the words of the outcome table.
struct NextStop {
  enum class Action { guarded, nothing, first_install, downgrade, announce, finish_delivery };
  Action action = Action::nothing;
  std::string text;
  int steps = 0;  // releases announced, for announce and finish_delivery
};

struct StatusReport {
  std::filesystem::path home;
  CurrentVersion current;
  std::filesystem::path sentinel_path;
  SentinelState sentinel;
  std::optional<std::string> session_id;
  std::optional<PerchState> perch;  // with a session
  NextStop next_stop;
  std::optional<Delivery> delivery;  // in progress
  std::string delivery_error;        // why the record could not be read
  std::optional<SpoolMessage> last_notice;
  std::string last_notice_error;  // why the spool could not be read
  // Why the perch index keeps nothing, with what to run to mend it (one a root run left); else
  // empty.
  std::string index_problem;
};

// The report; an error when the home itself cannot be read.
support::Result<StatusReport> inspect_status(const StatusInputs& inputs, const Deadline& deadline);

// The report as lines of text, and as one JSON object (see doc/murl.md for its members).
std::string status_text(const StatusReport& report);
std::string status_json(const StatusReport& report);
// What --json prints when there is no report: {"error": why}.
std::string status_error_json(std::string_view error);

}  // namespace murl
