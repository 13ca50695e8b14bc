/*
 * Forecasts what the next Stop would do in a home and renders the findings as lines of text or as
 * one line of JSON. inspect_status gathers the version, sentinel, perch and delivery record first,
 * because the forecast is worked out from those fields of the report, and the renderers then read
 * nothing but the finished report. The forecast takes its decisions from plan_stop and
 * where_to_finish and looks into spools with read-only access. One deadline is shared by the perch
 * scan and the spool lookups, so time spent in one is gone for the next.
 */
#include "murl/status.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "murl/atomic_file.h"
#include "murl/changelog.h"
#include "murl/diagnostic.h"
#include "murl/echo_commune.h"
#include "murl/file_ownership.h"
#include "murl/home_lock.h"
#include "murl/hook_idle.h"
#include "murl/notice.h"
#include "murl/perch_index.h"
#include "murl/sentinel.h"
#include "spool/spool.h"
#include "support/system_error.h"
#include "support/unique_fd.h"
#include "support/whole_file.h"

namespace murl {
namespace {

// Opening the directory is itself the test: a missing home, a path that is no directory and a lack
// of read permission all fail here with their own errno.
support::Status check_home_readable(const std::filesystem::path& home) {
  DIR* listing = ::opendir(home.c_str());
  if (listing == nullptr) return support::system_error("read", home, errno);
  ::closedir(listing);
  return {};
}

SentinelState inspect_sentinel(const std::filesystem::path& path) {
  using Kind = SentinelState::Kind;
  // The path is the sentinel's, directly in the home, so its parent is the home that the ownership
  // test needs.
  const auto text = support::read_small_file(path, kMaxSentinelBytes, [&](const struct stat& file) {
    return believed(path.parent_path(), file);
  });
  // Unreadable is kept apart from malformed because forecast treats them differently: an
  // unreadable sentinel ends the forecast with nothing, while a malformed one goes on to plan_stop
  // without a version.
  if (!text) return {Kind::unreadable, std::nullopt, text.message() + left_by_another_user(path)};
  if (*text) {
    auto version = parse_sentinel_or_why(**text);
    if (!version) return {Kind::malformed, std::nullopt, version.message()};
    return {Kind::names, std::move(*version), {}};
  }
  // The read gave neither text nor an error, so the path is looked at again to tell why. stat
  // follows links, so a link whose target is gone counts as missing, while links that lead round
  // in a circle give ELOOP and get their own words.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ELOOP) return {Kind::malformed, std::nullopt, "a loop of symbolic links"};
    return {Kind::missing, std::nullopt, {}};
  }
  if (!S_ISREG(info.st_mode)) return {Kind::malformed, std::nullopt, "not a regular file"};
  // These tests go by elimination: once the file is known to be regular and its ownership is
  // accepted, size is the reason left for the read to have returned no text. Moving the last
  // return up would blame size for the other cases.
  if (const char* why = why_not_believed_at(path)) return {Kind::malformed, std::nullopt, why};
  return {Kind::malformed, std::nullopt, "larger than a sentinel can be"};
}

// The perch as the hook would find it, through the index or by the same scan; when there is none,
// why: a directory that records the session but is passed by, a scan that ran out of time, or a
// murlery that cannot be listed.
PerchState inspect_perch(const std::filesystem::path& home, const std::string& session_id,
                         const Deadline& deadline) {
  PerchState state;
  // The remembered perch is tried first since it spares the scan; the count of entries seen by
  // earlier Stops is then left at its default.
  if (auto perch = find_remembered_perch(home, session_id)) {
    state.perch = std::move(perch);
    state.found_by = "index";
  } else {
    // resume_scan is used rather than find_perch_indexed because the latter stores progress and
    // remembers the owner, and a status query must not move the scan on for the next Stop.
    const auto scan = resume_scan(home, session_id, deadline, LinkedRecords::read);
    state.looked_at_by_earlier_stops = scan.looked_at_before;
    // A scan out of time has not seen every entry, so its claims are not judged. The total
    // includes earlier work: with 500 entries looked at, 300 of them before, the text ends in
    // "(300 of them by earlier Stops)".
    if (scan.gave_up) {
      state.why_none = scan_gave_up_text(scan.progress.looked_at);
      if (scan.looked_at_before > 0) {
        state.why_none +=
            " (" + std::to_string(scan.looked_at_before) + " of them by earlier Stops)";
      }
      return state;
    }
    if (!scan.error.empty()) {
      state.why_none = scan.error;
      return state;
    }
    if (auto scanned = owner_of(home, scan)) {
      state.perch = std::move(scanned);
      state.found_by = "scan";
    } else if (!scan.claims.empty()) {
      // The first claim speaks for the others: one directory that names the session and was passed
      // over is enough to tell the user where to look.
      const auto& passed_over = scan.claims.front();
      state.why_none =
          passed_over.name + " records the session but is " + std::string(passed_over.why_no_perch);
      return state;
    }
  }
  // Both ways of finding a perch meet here, so the psyche perch is looked up the same way after an
  // index hit and after a scan.
  if (state.perch) {
    if (const auto psyche = psyche_perch(home, *state.perch)) {
      state.psyche_perch = psyche->filename().string();
    }
    return state;
  }
  // Reached when the scan ended without error, owner or claim. An empty session id gets its own
  // sentence, since advice about an info.json that names it would lead nowhere.
  state.why_none = session_id.empty()
                       ? "an empty session id names no perch"
                       : "no perch under murlery records the session; the host makes one for each "
                         "session it runs, a directory under " +
                             murlery_path(home).string() +
                             "/ with a ready file and an info.json that names the session";
  return state;
}

std::string releases(int steps) {
  return std::to_string(steps) + (steps == 1 ? " release" : " releases");
}

// What is wrong with the plugin's changelog, which the notice counts releases from and points
// at, as advice; empty when it can be read.
std::string changelog_advice(const StatusInputs& inputs) {
  constexpr std::string_view kConsequence =
      ": the notice will count 1 release and point at a changelog that is not there; set "
      "CLAUDE_PLUGIN_ROOT to the plugin's directory";
  // Each text starts with "; but" because announcement puts it straight after the target version.
  if (!inputs.plugin_root) return "; but CLAUDE_PLUGIN_ROOT is unset" + std::string(kConsequence);
  const auto path = *inputs.plugin_root / "CHANGELOG.md";
  // Opening the file tests what reading it will need, permissions included. O_NONBLOCK keeps the
  // open from waiting for a writer when the path is a FIFO.
  const support::UniqueFd changelog(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (changelog.valid()) return {};
  return "; but " + support::system_error("read", path, errno).message + std::string(kConsequence);
}

// Builds the sentence and the step count from one summary, so the text and the JSON number agree.
// With three steps it reads "announce 3 releases from 1.2.0 to 1.4.0", after the prefix and before
// any changelog advice.
NextStop announcement(const StatusInputs& inputs, const Semver& from, const Semver& to,
                      NextStop::Action action, std::string_view prefix) {
  const auto summary = inputs.plugin_root
                           ? summarize_changelog(*inputs.plugin_root / "CHANGELOG.md", from, to)
                           : ChangelogSummary{};
  return {action,
          std::string(prefix) + "announce " + releases(summary.steps) + " from " + from.text +
              " to " + to.text + changelog_advice(inputs),
          summary.steps};
}

// Why the Stop's own perch cannot take a notice that is new to it, as its commit would find: its
// spool is one murl does not write (a link, a FIFO, another's file) or a damaged database. Empty
// when it can, or when that cannot be told (the Stop would try).
std::string why_own_spool_refuses(const StatusReport& report, const Deadline& deadline) {
  if (!report.perch || !report.perch->perch) return {};
  const auto& perch = *report.perch->perch;
  const auto spool = spool_path(perch.directory);
  const auto takes = spool_takes_messages(spool);
  // The lookup uses an empty key because its yes or no is of no interest, just whether it meets
  // damage. It runs only after the first probe said yes; otherwise Held::no stands in and the
  // spool is not opened.
  const auto holds =
      takes && *takes ? holds_message_under(spool, "", deadline.remaining(), SpoolAccess::read_only)
                      : support::Result<Held>(Held::no);
  // A probe that returned an error makes its half of this condition false, so an unknown state is
  // not reported as a refusal.
  if ((takes && !*takes) || (holds && *holds == Held::damaged)) {
    return perch.name + "'s spool cannot take the notice (a diagnostic says why)";
  }
  return {};
}

// Why no Stop can write in the home (a read-only file system, no permission): it cannot record a
// delivery or the sentinel. Empty when it can.
std::string why_home_not_writable(const std::filesystem::path& home) {
  // AT_EACCESS checks with the effective user and group, which decide real writes; plain access
  // would use the real ones. A read-only file system fails here too, with EROFS.
  if (::faccessat(AT_FDCWD, home.c_str(), W_OK, AT_EACCESS) == 0) return {};
  return support::system_error("write in", home, errno).message;
}

// The delivery in progress finished as the Stop finishes it, which where_to_finish decides.
NextStop finishing(const StatusInputs& inputs, const StatusReport& report,
                   const Deadline& deadline) {
  // The report must hold a delivery record on entry; it is dereferenced without a test.
  const auto& pending = *report.delivery;
  const auto plan =
      where_to_finish(inputs.home, pending, deadline.remaining(), SpoolAccess::read_only);
  if (!plan) {
    return {NextStop::Action::nothing,
            "nothing until the delivery in progress can be looked up: " + plan.message()};
  }
  // Wraps an announcement for the cases that still have a notice to deliver, giving for example
  // "finish the delivery in progress into crow: announce 2 releases from 1.0.0 to 1.2.0".
  const auto finish = [&](const std::string& how) {
    return announcement(inputs, pending.from, pending.to, NextStop::Action::finish_delivery,
                        "finish the delivery in progress " + how + ": ");
  };
  switch (plan->into) {
    case FinishInto::recorded_perch:
      return finish("into " + plan->into_perch);
    case FinishInto::committed_already:
      // Here and in the next case the notice is in a spool already, so no changelog is counted and
      // the step count keeps its default; what remains is to set the sentinel.
      return {NextStop::Action::finish_delivery,
              "finish the delivery in progress: its notice is in " + plan->into_perch +
                  " already, the sentinel is set to " + pending.to.text};
    case FinishInto::marked_committed:
      return {NextStop::Action::finish_delivery,
              "finish the delivery in progress: its notice was committed in " + pending.perch +
                  ", the sentinel is set to " + pending.to.text};
    case FinishInto::own_perch:
      // The fallback is the Stop's own perch. When that is the very perch the record names, there
      // is nowhere else to go, so this must be tested before the own spool is probed.
      if (report.perch && report.perch->perch && report.perch->perch->name == pending.perch) {
        return {NextStop::Action::nothing,
                "nothing: the delivery in progress cannot be finished, " + pending.perch +
                    "'s spool cannot take the notice"};
      }
      if (const auto why = why_own_spool_refuses(report, deadline); !why.empty()) {
        return {NextStop::Action::nothing, "nothing: " + why};
      }
      return finish("into the Stop's own perch (" + pending.perch + " cannot take it)");
  }
  return {};
}

// Why every Stop that gets past the guards fails: a directory at the sentinel's or the record's
// path that murl does not remove. Empty when nothing stands in the way.
std::string obstacle(const std::filesystem::path& home) {
  // The sentinel's path is tried before the record's, and the first obstacle found is the one
  // reported.
  for (const auto& path : {sentinel_path(home), delivery_path(home)}) {
    if (auto why = why_not_clearable(path); !why.empty()) return why;
  }
  return {};
}

// Works down a list of reasons to do nothing, each ending the forecast with its own text, and then
// turns the plan into words. Their order decides which reason the user sees when several hold at
// once.
NextStop forecast(const StatusInputs& inputs, const StatusReport& report,
                  const Deadline& deadline) {
  using Action = NextStop::Action;
  if (inputs.echo_commune) {
    return {Action::guarded, "nothing: MURL_ECHO_COMMUNE is 1, the run is an echo commune's own"};
  }
  // Two levels of optional are at work: an unset report.perch means no session was given, and the
  // forecast goes on for a session that has a perch; a set one with no perch inside means the
  // search failed.
  if (report.perch && !report.perch->perch) {
    return {Action::nothing, "nothing: " + report.perch->why_none};
  }
  if (report.sentinel.kind == SentinelState::Kind::unreadable) {
    return {Action::nothing, "nothing: the sentinel cannot be read (a diagnostic says why)"};
  }
  const auto& version = report.sentinel.version;
  const auto& current = report.current.version;
  std::string told;
  // This ending is added to the outcomes that deliver no notice: unchanged, newer sentinel and
  // first install.
  if (report.perch && report.perch->psyche_perch) {
    told = "; the psyche perch " + *report.perch->psyche_perch + " is told the turn is done";
  }
  if (const auto why = obstacle(inputs.home); !why.empty()) {
    return {Action::nothing, "nothing, and a diagnostic: " + why};
  }
  // plan_stop needs to know whether the pending notice was committed, so this lookup comes first,
  // and when it fails the forecast stops rather than plan on a guess.
  const auto committed = pending_committed(inputs.home, report.delivery, current,
                                           deadline.remaining(), SpoolAccess::read_only);
  if (!committed) {
    return {Action::nothing,
            "nothing until the delivery in progress can be looked up: " + committed.message()};
  }
  const auto plan = plan_stop(version, current, report.delivery, *committed);
  // The two plans left out here leave the sentinel as it is, so a home that cannot be written does
  // not hinder them.
  if (plan != StopPlan::unchanged && plan != StopPlan::newer_sentinel) {
    if (const auto why = why_home_not_writable(inputs.home); !why.empty()) {
      return {Action::nothing, "nothing, and a diagnostic: " + why};
    }
  }
  switch (plan) {
    case StopPlan::finish_delivery:
      return finishing(inputs, report, deadline);
    case StopPlan::unchanged:
      return {Action::nothing, "nothing: the sentinel names the current version" + told};
    case StopPlan::newer_sentinel:
      // This case and the announcement at the end dereference the sentinel's version, so they
      // depend on plan_stop choosing them only when there is one.
      return {Action::downgrade, "nothing: the sentinel names " + version->text +
                                     ", newer than the current version; it is left as it is" +
                                     told};
    case StopPlan::first_install: {
      std::string skipped;
      // Missing and malformed sentinels both carry no version, but a malformed one may hide a
      // version seen before, so only then is the user told how to supply it.
      if (report.sentinel.kind == SentinelState::Kind::malformed) {
        skipped =
            "; the sentinel names no version, so a change from the one last seen will not be "
            "announced: to have it announced, run murl version-remind <that version> first";
      }
      return {Action::first_install, "first install: the sentinel is set to " + current.text +
                                         ", nothing announced" + skipped + told};
    }
    // Leaves the switch for the own spool's test below, which matters to a new notice; finishing
    // makes that test itself where it applies.
    case StopPlan::announce:
      break;
  }
  if (const auto why = why_own_spool_refuses(report, deadline); !why.empty()) {
    return {Action::nothing, "nothing: " + why};
  }
  return announcement(inputs, *version, current, Action::announce, "");
}

// A Stop takes the home's lock to write the sentinel or to deal with a delivery record.
bool takes_home_lock(const StatusReport& report, const NextStop& stop) {
  using Action = NextStop::Action;
  // A record counts even if the forecast says nothing, and so does one that could not be read: the
  // Stop still has to deal with it under the lock.
  return report.delivery || !report.delivery_error.empty() || stop.action == Action::announce ||
         stop.action == Action::first_install || stop.action == Action::finish_delivery;
}

// The forecast, unless another process holds the lock the Stop needs: it waits for it within its
// time budget, gives up, and the Stop after it tries again.
NextStop next_stop(const StatusInputs& inputs, const StatusReport& report,
                   const Deadline& deadline) {
  auto stop = forecast(inputs, report, deadline);
  if (!takes_home_lock(report, stop)) return stop;
  // Asked last, and only when the lock matters. The answer holds for this moment; without a holder
  // the forecast stands as it is.
  const auto holder = home_lock_holder(inputs.home);
  if (!holder) return stop;
  const auto pid = std::to_string(*holder);
  // The action becomes nothing, but the forecast's sentence is kept at the end, so the user still
  // learns what will follow once the lock is free.
  return {NextStop::Action::nothing,
          "nothing while process " + pid + " holds the home's lock: the Stop gives up waiting " +
              "for it (if " + pid + " is a murl that is stopped or stuck, end it: kill " + pid +
              "); once the lock is free, a Stop will do this: " + stop.text};
}

// The dump escapes the C0 controls but leaves DEL and the C1 controls (U+0080 to U+009F, such as
// the CSI U+009B) raw, and a terminal acts on them. Outside its strings JSON text is ASCII, so
// each of them stands in a string, where its \u escape means the same.
std::string with_controls_escaped(std::string_view dumped) {
  std::string escaped;
  escaped.reserve(dumped.size());
  for (std::size_t i = 0; i < dumped.size(); ++i) {
    const auto byte = static_cast<unsigned char>(dumped[i]);
    // The last byte has no successor; 0 lies outside the C1 range, so it is simply copied.
    const auto next = i + 1 < dumped.size() ? static_cast<unsigned char>(dumped[i + 1]) : 0;
    // Room for the backslash, the u, four hex digits and the terminating null.
    char escape[7];
    if (byte == 0x7f) {
      escaped += "\\u007f";
    } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {
      std::snprintf(escape, sizeof escape, "\\u%04x", next);
      escaped += escape;
      // Skips the second byte, which the escape already stands for.
      ++i;
    } else {
      escaped += static_cast<char>(byte);
    }
  }
  return escaped;
}

std::string first_line(std::string_view text) {
  // Without a line end, find gives npos and substr takes the whole text.
  return std::string(text.substr(0, text.find('\n')));
}

// These strings are the values of "state" in the JSON, so changing one changes what its consumers
// must match.
std::string_view sentinel_state_name(SentinelState::Kind kind) {
  switch (kind) {
    case SentinelState::Kind::names:
      return "names";
    case SentinelState::Kind::missing:
      return "missing";
    case SentinelState::Kind::malformed:
      return "malformed";
    case SentinelState::Kind::unreadable:
      return "unreadable";
  }
  return "";
}

// The values of "action" in the JSON; a new action needs its name here, or it is written as an
// empty string.
std::string_view action_name(NextStop::Action action) {
  switch (action) {
    case NextStop::Action::guarded:
      return "guarded";
    case NextStop::Action::nothing:
      return "nothing";
    case NextStop::Action::first_install:
      return "first_install";
    case NextStop::Action::downgrade:
      return "downgrade";
    case NextStop::Action::announce:
      return "announce";
    case NextStop::Action::finish_delivery:
      return "finish_delivery";
  }
  return "";
}

// A valid override comes first, then a rejected one with the reason, then unset or empty. For
// "v1.2" the line says that it is not a semantic version, next to murl's own version that is used
// instead.
std::string current_version_text(const CurrentVersion& current) {
  if (current.overridden) return current.version.text + " (QOB_OVERRIDE_PKG_VERSION)";
  if (current.rejected_override) {
    return current.version.text + " (murl's own; QOB_OVERRIDE_PKG_VERSION " +
           json_quoted(*current.rejected_override) + " " +
           why_not_semver(*current.rejected_override) + ")";
  }
  return current.version.text + " (murl's own; QOB_OVERRIDE_PKG_VERSION is " +
         (current.empty_override ? "empty" : "unset") + ")";
}

std::string sentinel_text_line(const StatusReport& report) {
  auto path = report.sentinel_path.string();
  const auto& sentinel = report.sentinel;
  switch (sentinel.kind) {
    case SentinelState::Kind::names:
      return path + " names " + sentinel.version->text;
    case SentinelState::Kind::missing:
      return path + " is missing";
    case SentinelState::Kind::malformed:
      return path + " is malformed: " + sentinel.detail;
    case SentinelState::Kind::unreadable:
      return path + " cannot be read: " + sentinel.detail;
  }
  return path;
}

std::string perch_text_line(const PerchState& state) {
  if (!state.perch) return "none: " + state.why_none;
  // The parenthesis opened here is closed when the line is put together, so the part about earlier
  // Stops falls inside it: "crow (found by scanning, on from the 300 entries of murlery that
  // earlier Stops looked at), mode (none)".
  std::string found_by =
      state.found_by == "index" ? " (found through the index" : " (found by scanning";
  if (state.looked_at_by_earlier_stops > 0) {
    found_by += ", on from the " + std::to_string(state.looked_at_by_earlier_stops) +
                " entries of murlery that earlier Stops looked at";
  }
  std::string line = state.perch->name + found_by + "), mode " +
                     (state.perch->mode.empty() ? "(none)" : state.perch->mode);
  if (state.psyche_perch) line += ", psyche perch " + *state.psyche_perch;
  return line;
}

std::string delivery_text_line(const StatusReport& report) {
  // The error goes first: a record that cannot be read leaves the delivery unset too, and would
  // otherwise be shown as "none".
  if (!report.delivery_error.empty()) return "cannot be read: " + report.delivery_error;
  if (!report.delivery) return "none";
  const auto& delivery = *report.delivery;
  return delivery.from.text + " -> " + delivery.to.text + " into " + delivery.perch + " (token " +
         delivery.token + ")";
}

// The text between `<tag>` and `</tag>` in `body`; none when it has no such pair.
std::optional<std::string_view> tagged(std::string_view body, std::string_view tag) {
  // The closing tag is searched for after the opening one, so an earlier stray one is passed over.
  // In "<old>1.2.0</old>" the text runs from 5 to 10, giving "1.2.0". The result is a view into
  // the body and must not outlive it.
  const auto open = "<" + std::string(tag) + ">";
  const auto start = body.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const auto from = start + open.size();
  const auto end = body.find("</" + std::string(tag) + ">", from);
  if (end == std::string_view::npos) return std::nullopt;
  return body.substr(from, end - from);
}

// `text` as one word for a POSIX shell.
std::string shell_quoted(std::string_view text) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote in the text closes the word, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The notice by its number and, for one of murl's, the change it announced and how to read it
// whole; another message by its first line.
std::string last_notice_summary(const StatusReport& report) {
  // Needs both a notice and a perch in the report; inspect_status looks for a notice only once a
  // perch was found.
  const auto& notice = *report.last_notice;
  const auto number = "#" + std::to_string(notice.id);
  const auto from = tagged(notice.body, "old");
  const auto to = tagged(notice.body, "new");
  // Both tags must be present for the message to count as a change notice.
  if (!from || !to) return number + " " + first_line(notice.body);
  const auto spool = spool_path(report.perch->perch->directory).string();
  return number + ", the notice of the change from " + std::string(*from) + " to " +
         std::string(*to) + "; its whole text: sqlite3 " + shell_quoted(spool) +
         " \"SELECT body FROM messages WHERE id = " + std::to_string(notice.id) + "\"";
}

std::string last_notice_text_line(const StatusReport& report) {
  if (!report.last_notice_error.empty()) return "cannot be read: " + report.last_notice_error;
  if (!report.last_notice) return "none";
  return last_notice_summary(report);
}

// An empty text that is set stays a string here and only an unset one becomes null, unlike
// text_or_null, for which empty means absent.
nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json text_or_null(const std::string& text) {
  return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

}  // namespace

// Only an unreadable home makes the whole call fail. Later failures are stored in the report
// beside what was learned, so the user still sees the rest.
support::Result<StatusReport> inspect_status(const StatusInputs& inputs, const Deadline& deadline) {
  if (const auto readable = check_home_readable(inputs.home); !readable) {
    return readable.error();
  }
  StatusReport report;
  report.home = inputs.home;
  report.current = current_version(inputs.version_override);
  report.sentinel_path = sentinel_path(inputs.home);
  report.sentinel = inspect_sentinel(report.sentinel_path);
  report.session_id = inputs.session_id;
  if (inputs.session_id) report.perch = inspect_perch(inputs.home, *inputs.session_id, deadline);
  if (auto delivery = read_delivery(inputs.home)) {
    report.delivery = std::move(*delivery);
  } else {
    report.delivery_error = delivery.message();
  }
  // Must follow the lines above: the forecast reads the version, sentinel, perch and delivery out
  // of the report, and would take a field not yet filled for an absent one.
  report.next_stop = next_stop(inputs, report, deadline);
  report.index_problem = why_index_is_not_kept(inputs.home);
  if (report.perch && report.perch->perch) {
    // Read after the forecast, so the notice gets whatever time the forecast has left over.
    auto notice = latest_message(spool_path(report.perch->perch->directory), kNoticeSender,
                                 deadline.remaining());
    if (notice) {
      report.last_notice = std::move(*notice);
    } else {
      report.last_notice_error = notice.message();
    }
  }
  return report;
}

std::string status_text(const StatusReport& report) {
  std::string text;
  const auto line = [&](std::string_view label, std::string_view value) {
    // Every value passes through printable here, since paths, perch names and messages come from
    // outside the program; the labels are literals.
    text.append(label).append(": ").append(printable(value)).append("\n");
  };
  line("home", report.home.string());
  line("current version", current_version_text(report.current));
  line("sentinel", sentinel_text_line(report));
  if (report.perch) {
    line("session", *report.session_id);
    line("perch", perch_text_line(*report.perch));
    line("next Stop", report.next_stop.text);
  } else {
    // Without a session the forecast has skipped the perch, so the line states the condition it
    // rests on.
    line("next Stop", "for a session that has a perch: " + report.next_stop.text);
  }
  line("delivery in progress", delivery_text_line(report));
  if (report.perch) line("last notice", last_notice_text_line(report));
  if (!report.index_problem.empty()) line("perch index", report.index_problem);
  return text;
}

std::string status_error_json(std::string_view error) {
  const nlohmann::ordered_json json = {{"error", error}};
  // The default handler throws on invalid UTF-8, which a path inside the error can contain;
  // replace puts U+FFFD there instead. Indent -1 keeps the object on one line.
  return with_controls_escaped(
             json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) +
         "\n";
}

std::string status_json(const StatusReport& report) {
  using Json = nlohmann::ordered_json;
  // An ordered object keeps the order of insertion, so the order of these assignments is the order
  // of the output.
  Json json;
  json["home"] = report.home.string();
  json["current_version"] = {
      {"version", report.current.version.text},
      {"source", report.current.overridden ? "override" : "own"},
      {"rejected_override", optional_text(report.current.rejected_override)}};
  json["sentinel"] = {
      {"path", report.sentinel_path.string()},
      {"state", sentinel_state_name(report.sentinel.kind)},
      {"version", report.sentinel.version ? Json(report.sentinel.version->text) : Json(nullptr)},
      {"detail", text_or_null(report.sentinel.detail)}};
  if (report.perch) {
    const auto& state = *report.perch;
    // Stays null when no perch was found, so the key is there in either case and why_no_perch
    // beside it gives the reason.
    Json perch = nullptr;
    if (state.perch) {
      perch = {{"name", state.perch->name},
               {"found_by", state.found_by},
               {"mode", state.perch->mode},
               {"psyche_perch", optional_text(state.psyche_perch)}};
    }
    json["session"] = {{"id", *report.session_id},
                       {"perch", perch},
                       {"why_no_perch", text_or_null(state.why_none)},
                       {"looked_at_by_earlier_stops", state.looked_at_by_earlier_stops}};
  } else {
    json["session"] = nullptr;
  }
  const auto& next = report.next_stop;
  // A step count means something only where a notice is announced or finished; for other actions
  // null is written, so the default is not taken for a count.
  const bool announces =
      next.action == NextStop::Action::announce || next.action == NextStop::Action::finish_delivery;
  json["next_stop"] = {{"action", action_name(next.action)},
                       {"steps", announces ? Json(next.steps) : Json(nullptr)},
                       {"text", next.text}};
  // Set to null first so that the key exists without a record, and keeps its place when the object
  // replaces it.
  json["delivery_in_progress"] = nullptr;
  if (report.delivery) {
    json["delivery_in_progress"] = {{"token", report.delivery->token},
                                    {"from", report.delivery->from.text},
                                    {"to", report.delivery->to.text},
                                    {"perch", report.delivery->perch}};
  }
  json["delivery_error"] = text_or_null(report.delivery_error);
  json["last_notice"] = nullptr;
  if (report.last_notice) {
    json["last_notice"] = {{"id", report.last_notice->id},
                           {"first_line", first_line(report.last_notice->body)},
                           {"summary", last_notice_summary(report)}};
  }
  json["last_notice_error"] = text_or_null(report.last_notice_error);
  json["index_problem"] = text_or_null(report.index_problem);
  // The escaping has to come after the dump: a backslash put into a string beforehand would itself
  // be escaped by it.
  return with_controls_escaped(
             json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) +
         "\n";
}

}  // namespace murl
