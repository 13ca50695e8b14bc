/*
 * Lays out perches of three fixed kinds on disk. The public functions choose the kind and pass it
 * to lay_out_perch, which creates the directory, then `ready`, then `info.json`. The helpers
 * return their errors as values, and lay_out_perch turns those into a stopped case.
 */
#include "version_changelog/perch_fixture.h"

#include <unistd.h>

#include <nlohmann/json.hpp>
#include <system_error>

#include "caserun/check.h"
#include "support/result.h"
#include "version_changelog/file_io.h"

namespace version_changelog {
namespace {

// Holds the record members that vary by kind. Mode and state are separate because a plain perch
// has "listen" for one and "listener" for the other.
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
  // dump throws on a string that is not valid UTF-8. Only murl_id can cause that, since the other
  // strings are fixed.
  try {
    return record.dump();
  } catch (const nlohmann::json::exception& error) {
    return support::Error{std::string("serialise info.json: ") + error.what()};
  }
}

// A directory that already exists is no error. create_directories returns false for it, so the
// error code is tested and not the return value.
support::Status make_directories(const std::filesystem::path& directory) {
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (!error) return {};
  return support::Error{"create directory " + directory.string() + ": " + error.message()};
}

void lay_out_perch(const std::filesystem::path& home, std::string_view murl_id,
                   const PerchKind& kind) {
  const std::filesystem::path directory = home / "murlery" / murl_id;
  caserun::require_ok(make_directories(directory));
  write_file_or_stop(directory / "ready", "");
  // The record is serialised before the write begins, so a failure there leaves the directory and
  // `ready` but writes no `info.json`.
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

}  // namespace version_changelog
