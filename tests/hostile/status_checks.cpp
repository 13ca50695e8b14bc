// `murl status` as a user runs it: for each situation of the outcome table and the ways a notice
// can fail to come, the lines it prints, the same facts in its JSON, and a home left exactly as it
// was, down to the modification times.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "damaged_spool.h"
#include "murl_run.h"
#include "test_support/fixture_changelog.h"
#include "test_support/home_fixture.h"
#include "test_support/spool.h"

namespace {

namespace fs = std::filesystem;
using test_support::kMessagesTable;

// The same text goes into the delivery record and into a spool's table of delivered keys; finding
// it in both is what tells a row's notice is already committed.
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

// One situation, used by two cases, each in a fresh home: the first checks what status prints for
// it, the other whether the next Stop does what was foretold. A new row is therefore held to both.
struct Row {
  std::string_view label;
  void (*setup)(const test_support::Home&);
  // May be empty where the wording is not pinned down; the JSON checks still apply to such a row.
  std::vector<std::string> lines;  // each must be a whole line of the output
  std::string_view action;         // next_stop.action in the JSON
  std::string_view sentinel_state;
  // With no value --session is left out, and the case that runs a Stop skips the row.
  std::optional<std::string> session = "s";
  // No value removes the variable, while an empty string sets it to nothing, which is a situation
  // of its own. The longest value in the table is 306 bytes: 6 for "1.0.0-" and 300 letters.
  std::optional<std::string> version_override = "1.10.10";
  bool echo_commune = false;
};

// The usual starting point: a ready perch for session "s" and a sentinel at 1.10.9. With the
// default override of 1.10.10 a Stop would announce one release, so what a row adds to this is
// what changes the outcome.
void older(const test_support::Home& home) {
  home.add_perch("owner", test_support::perch_record("s"));
  home.write(hostile::kSentinelName, hostile::kOldSentinel);
}

// A spool whose table of keys holds the token of the delivery the rows record.
void holding_the_token(const test_support::Home& home, std::string_view perch) {
  // No notice is put in the spool here. The key alone makes the row expect that the notice is
  // there already.
  caserun::require_ok(
      caserun::require_ok(test_support::Spool::create(test_support::spool_path(home.path(), perch)))
          .execute("CREATE TABLE delivered_once (key TEXT PRIMARY KEY); INSERT INTO "
                   "delivered_once VALUES (?1)",
                   kToken));
}

// Built on the first call and shared by both cases. The setups are lambdas without captures, since
// `Row::setup` is a plain function pointer; what they need must come through the home or from
// constants.
const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"equal",
       [](const test_support::Home& home) {
         // This row pins down eight lines of the report. The others name just the lines that their
         // situation changes.
         home.add_perch("owner", test_support::perch_record("s"));
         home.write(hostile::kSentinelName, hostile::kNewSentinel);
       },
       {"home: {home}", "current version: 1.10.10 (QOB_OVERRIDE_PKG_VERSION)",
        "sentinel: {home}/last-seen-version.json names 1.10.10", "session: s",
        "perch: owner (found by scanning), mode listen",
        "next Stop: nothing: the sentinel names the current version", "delivery in progress: none",
        "last notice: none"},
       "nothing",
       "names"},
      {"no sentinel",
       [](const test_support::Home& home) {
         home.add_perch("owner", test_support::perch_record("s"));
       },
       {"sentinel: {home}/last-seen-version.json is missing",
        "next Stop: first install: the sentinel is set to 1.10.10, nothing announced"},
       "first_install",
       "missing"},
      {"malformed sentinel",
       [](const test_support::Home& home) {
         home.add_perch("owner", test_support::perch_record("s"));
         // The value looks like a shell substitution and must be shown as it is, quoted. The raw
         // string needs the delimiter x because the text itself contains a closing parenthesis
         // followed by a quote, which would end a plain raw string.
         home.write(hostile::kSentinelName, R"x({"version":"$(echo pwned)"})x");
       },
       {"sentinel: {home}/last-seen-version.json is malformed: \"version\" is not a semantic "
        "version: \"$(echo pwned)\"",
        "next Stop: first install: the sentinel is set to 1.10.10, nothing announced; the "
        "sentinel names no version, so a change from the one last seen will not be announced: "
        "to have it announced, run murl version-remind <that version> first"},
       "first_install",
       "malformed"},
      {"newer sentinel",
       [](const test_support::Home& home) {
         home.add_perch("owner", test_support::perch_record("s"));
         // A newer sentinel is neither announced nor lowered to the current version, so after the
         // Stop the home must look as it did before.
         home.write(hostile::kSentinelName, R"({"version":"2.0.0"})");
       },
       {"next Stop: nothing: the sentinel names 2.0.0, newer than the current version; it is left "
        "as it is"},
       "downgrade",
       "names"},
      {"older sentinel",
       older,
       {"next Stop: announce 1 release from 1.10.9 to 1.10.10"},
       "announce",
       "names"},
      // What stands at murl's own paths is cleared as a damaged file is, or, where murl does not
      // remove it, named: the Stop then fails, and says so.
      {"an empty directory at the delivery record's path",
       [](const test_support::Home& home) {
         older(home);
         // An empty directory holds no record, so the forecast is the same as for a home without
         // one.
         fs::create_directory(home.path() / ".murl-delivery");
       },
       {"next Stop: announce 1 release from 1.10.9 to 1.10.10", "delivery in progress: none"},
       "announce",
       "names"},
      {"a link that loops at the delivery record's path",
       [](const test_support::Home& home) {
         older(home);
         // The target is relative to the link's own directory, so the link points at itself and
         // following it fails with a loop.
         fs::create_symlink(".murl-delivery", home.path() / ".murl-delivery");
       },
       {"next Stop: announce 1 release from 1.10.9 to 1.10.10", "delivery in progress: none"},
       "announce",
       "names"},
      {"a directory that holds a file at the delivery record's path",
       [](const test_support::Home& home) {
         older(home);
         // The file inside is what makes the difference from the empty directory above: here the
         // foretold action drops from "announce" to "nothing".
         fs::create_directory(home.path() / ".murl-delivery");
         home.write(".murl-delivery/kept", "someone's file");
       },
       {"next Stop: nothing, and a diagnostic: {home}/.murl-delivery is a directory that is not "
        "empty, which murl does not remove"},
       "nothing",
       "names"},
      {"an empty directory at the sentinel's path",
       [](const test_support::Home& home) {
         home.add_perch("owner", test_support::perch_record("s"));
         // The state is "malformed" and not "missing", since something does stand at the path. The
         // Stop still acts as on a first install, with the added advice that a change will go
         // unannounced.
         fs::create_directory(home.path() / hostile::kSentinelName);
       },
       {"sentinel: {home}/last-seen-version.json is malformed: not a regular file",
        "next Stop: first install: the sentinel is set to 1.10.10, nothing announced; the "
        "sentinel names no version, so a change from the one last seen will not be announced: "
        "to have it announced, run murl version-remind <that version> first"},
       "first_install",
       "malformed"},
      {"a link that loops at the sentinel's path",
       [](const test_support::Home& home) {
         home.add_perch("owner", test_support::perch_record("s"));
         // Again a link to itself, because the target is the bare file name. The reason given
         // differs from the directory's, the forecast does not.
         fs::create_symlink(hostile::kSentinelName, home.path() / hostile::kSentinelName);
       },
       {"sentinel: {home}/last-seen-version.json is malformed: a loop of symbolic links",
        "next Stop: first install: the sentinel is set to 1.10.10, nothing announced; the "
        "sentinel names no version, so a change from the one last seen will not be announced: "
        "to have it announced, run murl version-remind <that version> first"},
       "first_install",
       "malformed"},
      {"a directory that holds a file at the sentinel's path",
       [](const test_support::Home& home) {
         home.add_perch("owner", test_support::perch_record("s"));
         fs::create_directory(home.path() / hostile::kSentinelName);
         // Here the two JSON fields part ways: the sentinel is malformed as in the rows above, but
         // the action is "nothing", as the path cannot be cleared for a new sentinel.
         home.write(std::string(hostile::kSentinelName) + "/kept", "someone's file");
       },
       {"next Stop: nothing, and a diagnostic: {home}/last-seen-version.json is a directory that "
        "is not empty, which murl does not remove"},
       "nothing",
       "malformed"},
      {"five releases behind, live with a psyche perch",
       [](const test_support::Home& home) {
         // Five counts 1.10.6 to 1.10.10, the old version left out and the current one included.
         // The versions have to be compared as numbers, since as text "1.10.10" sorts before
         // "1.10.5".
         home.add_perch("owner", test_support::perch_record("s", "live"));
         // This perch records a session of its own, "p", so the scan for "s" still ends at "owner"
         // and names this one only as its companion.
         home.add_perch("owner-psyche", test_support::perch_record("p", "psyche"));
         home.write(hostile::kSentinelName, R"({"version":"1.10.5"})");
       },
       {"perch: owner (found by scanning), mode live, psyche perch owner-psyche",
        "next Stop: announce 5 releases from 1.10.5 to 1.10.10"},
       "announce",
       "names"},
      {"echo commune's own run",
       older,
       {"next Stop: nothing: MURL_ECHO_COMMUNE is 1, the run is an echo commune's own"},
       "guarded",
       "names",
       "s",
       "1.10.10",
       true},
      {"no perch records the session",
       older,
       {"perch: none: no perch under murlery records the session; the host makes one for each "
        "session it runs, a directory under {home}/murlery/ with a ready file and an info.json "
        "that names the session",
        "next Stop: nothing: no perch under murlery records the session; the host makes one for "
        "each session it runs, a directory under {home}/murlery/ with a ready file and an "
        "info.json that names the session"},
       "nothing",
       "names",
       "someone-else"},
      {"perch not ready",
       [](const test_support::Home& home) {
         // The record matches the session, so the line must say that the perch was found and why
         // it does not serve, and not that nothing records the session.
         home.add_perch("owner", test_support::perch_record("s"), /*ready=*/false);
         home.write(hostile::kSentinelName, hostile::kOldSentinel);
       },
       {"perch: none: owner records the session but is not ready"},
       "nothing",
       "names"},
      {"murlery that cannot be listed",
       [](const test_support::Home& home) {
         // Listing a regular file fails with "Not a directory". The failure must show up as the
         // reason in both lines and not pass for a murlery without perches.
         home.write("murlery", "a file where the perches' directory should be");
         home.write(hostile::kSentinelName, hostile::kOldSentinel);
       },
       {"perch: none: list {home}/murlery: Not a directory",
        "next Stop: nothing: list {home}/murlery: Not a directory"},
       "nothing",
       "names"},
      {"override with a trailing line feed",
       older,
       {"current version: 0.1.0 (murl's own; QOB_OVERRIDE_PKG_VERSION \"1.10.10\\n\" is not a "
        "semantic version)",
        "next Stop: nothing: the sentinel names 1.10.9, newer than the current version; it is "
        "left as it is"},
       "downgrade",
       "names",
       "s",
       "1.10.10\n"},
      {"empty override",
       older,
       {"current version: 0.1.0 (murl's own; QOB_OVERRIDE_PKG_VERSION is empty)"},
       "downgrade",
       "names",
       "s",
       ""},
      {"delivery in progress",
       [](const test_support::Home& home) {
         // The record is four lines with no line feed at the end: the token, the version announced
         // from, the version announced to, and the perch's name.
         older(home);
         // The perch belongs to session "t", so the delivery in progress goes somewhere other than
         // the perch of the session asked about, and the report must name that one.
         home.add_perch("other", test_support::perch_record("t"));
         home.write(".murl-delivery", std::string(kToken) + "\n1.10.9\n1.10.10\nother");
       },
       {"delivery in progress: 1.10.9 -> 1.10.10 into other (token " + std::string(kToken) + ")",
        "next Stop: finish the delivery in progress into other: announce 1 release from 1.10.9 "
        "to 1.10.10"},
       "finish_delivery",
       "names"},
      {"a spool in WAL mode",
       [](const test_support::Home& home) {
         older(home);
         const auto spool = caserun::require_ok(
             test_support::Spool::create(test_support::spool_path(home.path(), "owner")));
         caserun::require_ok(spool.texts("PRAGMA journal_mode=WAL"));
         caserun::require_ok(spool.execute(std::string(kMessagesTable) +
                                           "INSERT INTO messages (from_id, body) VALUES "
                                           "('version-change', 'an earlier notice')"));
       },
       {"last notice: #1 an earlier notice"},
       "announce",
       "names"},
      {"a perch name with DEL and C1 controls",
       [](const test_support::Home& home) {
         // DEL, then U+0085 and U+009B in UTF-8. The literal is split before "er" because a hex
         // escape takes in every hex digit that follows, so "\x9ber" would read the e as part of
         // the number.
         home.add_perch(
             "own\x7f\xc2\x85\xc2\x9b"
             "er",
             test_support::perch_record("s"));
         home.write(hostile::kSentinelName, hostile::kOldSentinel);
       },
       {"perch: own\\x7f\\xc2\\x85\\xc2\\x9ber (found by scanning), mode listen"},
       "announce",
       "names"},
      {"a record left after its delivery, the sentinel at the current version",
       [](const test_support::Home& home) {
         home.add_perch("owner", test_support::perch_record("s"));
         home.write(hostile::kSentinelName, hostile::kNewSentinel);
         // The record's target, 1.10.10, is what the sentinel names already, so nothing of the
         // delivery is left to do.
         home.write(".murl-delivery", std::string(kToken) + "\n1.10.9\n1.10.10\nowner");
       },
       {"next Stop: nothing: the sentinel names the current version"},
       "nothing",
       "names"},
      {"a delivery of a newer version in progress, not committed",
       [](const test_support::Home& home) {
         home.add_perch("owner", test_support::perch_record("s"));
         home.write(hostile::kSentinelName, hostile::kNewSentinel);
         // The record goes from 1.10.10 to 1.10.11 while the running version is 1.10.10. Its
         // notice is in no spool, so there is no announcement of a version that is not the current
         // one.
         home.write(".murl-delivery", std::string(kToken) + "\n1.10.10\n1.10.11\nowner");
       },
       {"next Stop: nothing: the sentinel names the current version"},
       "nothing",
       "names"},
      {"a delivery of a newer version in progress, committed",
       [](const test_support::Home& home) {
         home.add_perch("owner", test_support::perch_record("s"));
         home.write(hostile::kSentinelName, hostile::kNewSentinel);
         home.write(".murl-delivery", std::string(kToken) + "\n1.10.10\n1.10.11\nowner");
         const auto spool = caserun::require_ok(
             test_support::Spool::create(test_support::spool_path(home.path(), "owner")));
         // The key is the one thing that differs from the row before, and it turns the outcome
         // round: the notice is out, so the sentinel has to follow to 1.10.11 although the running
         // version is older.
         caserun::require_ok(spool.execute(
             "CREATE TABLE delivered_once (key TEXT PRIMARY KEY); INSERT INTO delivered_once "
             "VALUES (?1)",
             kToken));
       },
       {"next Stop: finish the delivery in progress: its notice is in owner already, the sentinel "
        "is set to 1.10.11"},
       "finish_delivery",
       "names"},
      // Where the recorded perch cannot take the notice, the Stop moves the delivery to its own.
      {"a delivery in progress into a perch whose spool has another link",
       [](const test_support::Home& home) {
         older(home);
         home.add_perch("other", test_support::perch_record("t"));
         caserun::require_ok(
             test_support::Spool::create(test_support::spool_path(home.path(), "other")));
         // A hard link gives the same file a second name, so a write to the spool would also
         // change the file at the other path. The delivery goes to "owner" instead, with the
         // action still "finish_delivery".
         fs::create_hard_link(test_support::spool_path(home.path(), "other"),
                              home.path() / "backup-of-other.db");
         home.write(".murl-delivery", std::string(kToken) + "\n1.10.9\n1.10.10\nother");
       },
       {"next Stop: finish the delivery in progress into the Stop's own perch (other cannot take "
        "it): announce 1 release from 1.10.9 to 1.10.10"},
       "finish_delivery",
       "names"},
      {"a delivery in progress into a perch whose spool is no database",
       [](const test_support::Home& home) {
         older(home);
         home.add_perch("other", test_support::perch_record("t"));
         // A full 4096 bytes, and none of them the header an SQLite file starts with. An empty
         // file would not do here, since SQLite takes one for a new database.
         home.write("murlery/other/spool.db", std::string(4096, 'x'));
         home.write(".murl-delivery", std::string(kToken) + "\n1.10.9\n1.10.10\nother");
       },
       {"next Stop: finish the delivery in progress into the Stop's own perch (other cannot take "
        "it): announce 1 release from 1.10.9 to 1.10.10"},
       "finish_delivery",
       "names"},
      {"a delivery in progress into a perch whose spool is damaged",
       [](const test_support::Home& home) {
         older(home);
         home.add_perch("other", test_support::perch_record("t"));
         // No line is expected, so this row holds the report to its action alone: the delivery
         // still gets finished.
         hostile::damage_spool(home, "other");
         home.write(".murl-delivery", std::string(kToken) + "\n1.10.9\n1.10.10\nother");
       },
       {},
       "finish_delivery",
       "names"},
      {"a delivery in progress whose notice is committed in its ready perch",
       [](const test_support::Home& home) {
         older(home);
         home.add_perch("other", test_support::perch_record("t"));
         // With the key in the spool, finishing means setting the sentinel and no second notice,
         // which the row that first has a delivery into "other", without the key, does call for.
         holding_the_token(home, "other");
         home.write(".murl-delivery", std::string(kToken) + "\n1.10.9\n1.10.10\nother");
       },
       {"next Stop: finish the delivery in progress: its notice is in other already, the "
        "sentinel is set to 1.10.10"},
       "finish_delivery",
       "names"},
      // A record marked committed is finished by the sentinel alone, whatever became of its
      // perch; an unmarked one whose perch left murlery moves.
      {"a delivery in progress marked committed, its perch gone",
       [](const test_support::Home& home) {
         older(home);
         // The perch "other" is not made at all, so there is no spool to search for the key. The
         // word "committed" at the end of the record's first line has to be enough.
         home.write(".murl-delivery",
                    std::string(kToken) + " 1 2 committed\n1.10.9\n1.10.10\nother");
       },
       {"next Stop: finish the delivery in progress: its notice was committed in other, the "
        "sentinel is set to 1.10.10"},
       "finish_delivery",
       "names"},
      {"a delivery of a newer version in progress, marked committed, its perch gone",
       [](const test_support::Home& home) {
         home.add_perch("owner", test_support::perch_record("s"));
         home.write(hostile::kSentinelName, hostile::kNewSentinel);
         // Both conditions at once: the version is newer than the running one and the perch is
         // gone. The first line carries the word right after the token here, so the mark must be
         // found without the numbers.
         home.write(".murl-delivery", std::string(kToken) + " committed\n1.10.10\n1.10.11\nother");
       },
       {"next Stop: finish the delivery in progress: its notice was committed in other, the "
        "sentinel is set to 1.10.11"},
       "finish_delivery",
       "names"},
      {"a delivery in progress not marked committed, its perch gone",
       [](const test_support::Home& home) {
         older(home);
         // The first line is that of the marked record without its last word. Nothing then proves
         // the notice was delivered, so it is announced in "owner".
         home.write(".murl-delivery", std::string(kToken) + " 1 2\n1.10.9\n1.10.10\nother");
       },
       {"next Stop: finish the delivery in progress into the Stop's own perch (other cannot take "
        "it): announce 1 release from 1.10.9 to 1.10.10"},
       "finish_delivery",
       "names"},
      // The session's own spool is one murl does not write: the Stop announces nothing.
      {"the session's spool has another link",
       [](const test_support::Home& home) {
         older(home);
         caserun::require_ok(
             test_support::Spool::create(test_support::spool_path(home.path(), "owner")));
         // When the recorded perch had a linked spool the delivery could move to the session's
         // own. Here it is the session's own, so there is nowhere left to go and the action is
         // "nothing".
         fs::create_hard_link(test_support::spool_path(home.path(), "owner"),
                              home.path() / "backup-of-owner.db");
       },
       {},
       "nothing",
       "names"},
      {"the session's spool is a FIFO",
       [](const test_support::Home& home) {
         older(home);
         // Opening a FIFO for reading normally waits until someone opens it for writing, and
         // nobody does here. Both the status run and the Stop have to come back all the same.
         CHECK(::mkfifo(test_support::spool_path(home.path(), "owner").c_str(), 0600) == 0);
       },
       {},
       "nothing",
       "names"},
      {"the session's spool is a symbolic link",
       [](const test_support::Home& home) {
         older(home);
         // The link leads to an empty regular file inside the home, so a write by status that
         // followed it would show in the comparison of the home too.
         home.write("elsewhere.db", "");
         fs::create_symlink(home.path() / "elsewhere.db",
                            test_support::spool_path(home.path(), "owner"));
       },
       {},
       "nothing",
       "names"},
      {"the session's spool is damaged",
       [](const test_support::Home& home) {
         older(home);
         hostile::damage_spool(home, "owner");
       },
       {},
       "nothing",
       "names"},
      {"a delivery in progress whose notice is in a perch that is no longer ready",
       [](const test_support::Home& home) {
         older(home);
         // A perch that is not ready takes no new notice, but none is needed: the key is there,
         // and only the sentinel remains to be set.
         home.add_perch("other", test_support::perch_record("t"), /*ready=*/false);
         caserun::require_ok(
             caserun::require_ok(
                 test_support::Spool::create(test_support::spool_path(home.path(), "other")))
                 .execute("CREATE TABLE delivered_once (key TEXT PRIMARY KEY); INSERT INTO "
                          "delivered_once VALUES (?1)",
                          kToken));
         home.write(".murl-delivery", std::string(kToken) + "\n1.10.9\n1.10.10\nother");
       },
       {"next Stop: finish the delivery in progress: its notice is in other already, the "
        "sentinel is set to 1.10.10"},
       "finish_delivery",
       "names"},
      // A writer in exclusive locking mode keeps its log without shared memory: what it committed
      // there is committed all the same.
      {"a spool whose newest notice is only in its write-ahead log, without shared memory",
       [](const test_support::Home& home) {
         older(home);
         const auto scratch = home.path() / "scratch" / "spool.db";
         const auto writer = caserun::require_ok(test_support::Spool::create(scratch));
         // Must come before the change to WAL. SQLite in exclusive locking mode then keeps the
         // log's index in its own memory and makes no -shm file.
         caserun::require_ok(writer.texts("PRAGMA locking_mode=EXCLUSIVE"));
         caserun::require_ok(writer.texts("PRAGMA journal_mode=WAL"));
         caserun::require_ok(
             writer.execute(std::string(kMessagesTable) +
                            "INSERT INTO messages (from_id, body) VALUES ('version-change', "
                            "'the older notice')"));
         // Moves the first notice into the database file and empties the log, so that the insert
         // after it stands in the log alone. A reader that passes over the log would report #1,
         // the older notice.
         caserun::require_ok(writer.texts("PRAGMA wal_checkpoint(TRUNCATE)"));
         caserun::require_ok(writer.execute(
             "INSERT INTO messages (from_id, body) VALUES ('version-change', 'the newer notice')"));
         const auto perch = home.path() / "murlery" / "owner";
         // The copies are made while `writer` is open. Closing the last connection would fold the
         // log into the database and delete it, and the situation would be gone.
         fs::copy_file(scratch, perch / "spool.db");
         fs::copy_file(scratch.string() + "-wal", perch / "spool.db-wal");
         // Guards the row's own premise: were there shared memory after all, this would be the
         // same situation as the next row.
         CHECK(!fs::exists(scratch.string() + "-shm"));
       },
       {"last notice: #2 the newer notice"},
       "announce",
       "names"},
      // Its shared memory is stale: a reader that rebuilds it writes.
      {"a spool a writer left in WAL mode, its log and shared memory beside it",
       [](const test_support::Home& home) {
         older(home);
         const auto scratch = home.path() / "scratch" / "spool.db";
         const auto writer = caserun::require_ok(test_support::Spool::create(scratch));
         // In the normal locking mode this time, so a -shm file appears beside the log. There is
         // no checkpoint, which leaves the notice in the log.
         caserun::require_ok(writer.texts("PRAGMA journal_mode=WAL"));
         caserun::require_ok(
             writer.execute(std::string(kMessagesTable) +
                            "INSERT INTO messages (from_id, body) VALUES ('version-change', "
                            "'a notice in the log')"));
         const auto perch = home.path() / "murlery" / "owner";
         // All three files are copied with the writer still open, as its closing would remove the
         // last two. The empty suffix stands for the database itself.
         for (const char* suffix : {"", "-wal", "-shm"}) {
           fs::copy_file(scratch.string() + suffix, perch / ("spool.db" + std::string(suffix)));
         }
       },
       {"last notice: #1 a notice in the log"},
       "announce",
       "names"},
      {"an override that is a semantic version too long to take",
       older,
       {"current version: 0.1.0 (murl's own; QOB_OVERRIDE_PKG_VERSION \"1.0.0-" +
        std::string(300, 'a') +
        "\" is a semantic version of 306 bytes, longer than the 256 murl takes)"},
       "downgrade",
       "names",
       "s",
       "1.0.0-" + std::string(300, 'a')},
      {"no session given",
       older,
       {"next Stop: for a session that has a perch: announce 1 release from 1.10.9 to 1.10.10"},
       "announce",
       "names",
       std::nullopt},
  };
  return table;
}

// The row's lines with "{home}" replaced by the home's path.
std::vector<std::string> with_home(std::vector<std::string> lines, const test_support::Home& home) {
  // The lines come in by value, so the shared table keeps its placeholders for the next home,
  // which has another path.
  constexpr std::string_view kHome = "{home}";
  for (auto& line : lines) {
    // The search goes on from the start of the text just put in. That ends as long as the home's
    // path does not itself contain the placeholder.
    for (auto at = line.find(kHome); at != std::string::npos; at = line.find(kHome, at)) {
      line.replace(at, kHome.size(), home.path().string());
    }
  }
  return lines;
}

// Whether `text` holds a byte or character a terminal acts on: C0 controls but the line feed,
// DEL, and the C1 controls U+0080 to U+009F in UTF-8.
bool has_raw_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed a byte from 0x80 up would be negative and pass for a control below
    // 0x20, so the comparison is made unsigned.
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7f) return true;
    // C1 controls are 0xc2 followed by 0x80 to 0x9f: c2 85 counts, c2 a0, the no-break space, does
    // not. The length test comes first, so a 0xc2 at the very end is not read past.
    if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0 &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      return true;
    }
  }
  return false;
}

// Every path under `root` with what it is, holds, whose it is and when it was last modified.
std::map<std::string, std::string> tree_snapshot(const fs::path& root) {
  // Keyed by path, so two snapshots compare equal whatever order the directories are listed in,
  // and a file added or removed shows as surely as one changed.
  std::map<std::string, std::string> snapshot;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat info {};
    // lstat describes a link itself. Some rows make links that loop, on which stat would fail. The
    // iterator does not go through links to directories either.
    CHECK(::lstat(entry.path().c_str(), &info) == 0);
    // The nanoseconds make a file rewritten with the same bytes differ from the one before, which
    // its contents alone would not show.
    snapshot[entry.path().string()] =
        hostile::snapshot(entry.path()) + " owned by " + std::to_string(info.st_uid) + ":" +
        std::to_string(info.st_gid) + " @" + std::to_string(info.st_mtim.tv_sec) + "." +
        std::to_string(info.st_mtim.tv_nsec);
  }
  return snapshot;
}

// Turns a row into a run. It reads the row's label, session, override and echo commune flag and
// nothing else, so the home must already be set up.
process::RunOutput run_status(const test_support::Home& home, const Row& row, bool json) {
  process::Command command(hostile::murl_path());
  command.arg("status");
  if (row.session) command.arg("--session").arg(*row.session);
  if (json) command.arg("--json");
  // The home doubles as the plugin root, so the changelog the cases write into it is the one murl
  // counts releases from.
  command.env("QOB_HOME", home.path().string()).env("CLAUDE_PLUGIN_ROOT", home.path().string());
  if (row.version_override) {
    command.env("QOB_OVERRIDE_PKG_VERSION", *row.version_override);
  } else {
    // Variables a row does not set are removed and not just left alone, or a value from the
    // environment of the tests could decide the outcome.
    command.env_remove("QOB_OVERRIDE_PKG_VERSION");
  }
  if (row.echo_commune) {
    command.env("MURL_ECHO_COMMUNE", "1");
  } else {
    command.env_remove("MURL_ECHO_COMMUNE");
  }
  auto output = caserun::require_ok(command.run(), "murl status");
  // Status succeeds in every situation of the table, even where it foretells that the Stop will do
  // nothing but print a diagnostic: the report itself could be made.
  CHECK_EQ(process::debug_form(output.status), std::string("exit status: 0"),
           std::string(row.label) + ": exit (standard error: " + output.standard_error + ")");
  return output;
}

CASERUN_CASE("status::explains_each_situation_and_changes_nothing") {
  for (const auto& row : rows()) {
    const std::string label(row.label);
    const test_support::Home home;
    home.write("CHANGELOG.md", test_support::kFixtureChangelog);
    row.setup(home);
    // Taken once the setup is complete and compared after both runs, so one comparison covers the
    // text form and the JSON form.
    const auto before = tree_snapshot(home.path());

    const auto text = run_status(home, row, false).standard_output;
    // With a line feed in front, the first line too is enclosed by two of them. Matching both ends
    // keeps "session: s" from being found in "session: someone-else".
    const auto lines = "\n" + text;
    for (const auto& line : with_home(row.lines, home)) {
      CHECK_MSG(lines.contains(std::string("\n").append(line).append("\n")),
                std::string(label)
                    .append(": the line ")
                    .append(line)
                    .append(" is missing from:\n")
                    .append(text));
    }
    const auto json_text = run_status(home, row, true).standard_output;
    // JSON requires escapes only for the characters below 0x20. DEL and the C1 controls may stand
    // raw in a string that parses, so they need this check of their own.
    CHECK_MSG(!has_raw_control(json_text), label + ": raw control characters in the JSON");
    const auto json = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
    CHECK_MSG(json.is_object(), label + ": the JSON does not parse");
    CHECK_EQ(json["next_stop"]["action"].get<std::string>(), std::string(row.action),
             label + ": next_stop.action");
    // The JSON's wording is looked for in the text run's output, which ties the two forms together
    // even for rows that expect no particular line.
    CHECK_MSG(
        text.contains("next Stop: ") && text.contains(json["next_stop"]["text"].get<std::string>()),
        label + ": next_stop.text is not what the text says");
    CHECK_EQ(json["sentinel"]["state"].get<std::string>(), std::string(row.sentinel_state),
             label + ": sentinel.state");
    CHECK_EQ(json["home"].get<std::string>(), home.path().string(), label + ": home");
    CHECK_EQ(json["sentinel"]["path"].get<std::string>(),
             (home.path() / hostile::kSentinelName).string(), label + ": sentinel.path");
    // The member is null exactly when --session was left out; a session that no perch records
    // still has to give a value.
    CHECK_EQ(json["session"].is_null(), !row.session.has_value(), label + ": session");

    CHECK_MSG(tree_snapshot(home.path()) == before, label + ": the home changed");
  }
}

// After an announcement the perch is remembered and its notice is the last one.
CASERUN_CASE("status::shows_the_last_notice_and_the_index") {
  const test_support::Home home;
  home.write("CHANGELOG.md", test_support::kFixtureChangelog);
  // The same home as in the table, but now a Stop runs first. What it leaves behind is what this
  // case looks at.
  older(home);
  hostile::run_as_host(
      hostile::hook_idle_command(home.path(), home.path(), R"({"session_id":"s"})"),
      "the announcing run");
  // Only the defaults for the session and the override matter here. The setup, action and state
  // are filled in because the type needs them, and nothing below reads them.
  const Row row{"after an announcement", older, {}, "nothing", "names"};
  const auto text = run_status(home, row, false).standard_output;
  // Rows of the table that find "owner" say "by scanning", as no Stop has run in those homes. The
  // announcement has stored where the session's perch is, and the next lookup uses that.
  CHECK_MSG(text.contains("\nperch: owner (found through the index), mode listen\n"), text);
  CHECK_MSG(text.contains("\nlast notice: #1, the notice of the change from 1.10.9 to 1.10.10; "),
            text);
  const auto json = nlohmann::json::parse(run_status(home, row, true).standard_output);
  CHECK_EQ(json["last_notice"]["id"].get<int>(), 1, "last_notice.id");
  CHECK_EQ(json["session"]["perch"]["found_by"].get<std::string>(), std::string("index"),
           "found_by");
}

CASERUN_CASE("status::a_home_that_cannot_be_read_exits_1") {
  process::Command command(hostile::murl_path());
  // Without --json the error goes to standard error and standard output stays empty, so a caller
  // that reads the report cannot take a message for one.
  command.arg("status").env("QOB_HOME", "/nonexistent/home");
  const auto output = caserun::require_ok(command.run(), "murl status");
  CHECK_EQ(process::debug_form(output.status), std::string("exit status: 1"), "exit");
  CHECK_EQ(output.standard_output, std::string(), "standard output");
  CHECK_MSG(output.standard_error.contains("/nonexistent/home"), output.standard_error);
}

// A report that cannot be written is no success, whichever report it is.
CASERUN_CASE("status::a_report_that_cannot_be_written_exits_1") {
  const test_support::Home home;
  older(home);
  for (const std::string_view arguments : {"status", "status --json", "--help", "--version"}) {
    const std::string label(arguments);
    // Opening /dev/full works, but each write to it fails for lack of space. The shell is there
    // only for the redirection, and exec replaces it with murl, so the exit status checked is
    // murl's own.
    process::Command command("/bin/sh");
    // The argument after the script becomes $0, so the path to murl is used quoted and not parsed.
    // The arguments are put in the script bare on purpose, so the shell splits "status --json" in
    // two.
    command.arg("-c").arg("exec \"$0\" " + label + " >/dev/full").arg(hostile::murl_path());
    command.env("QOB_HOME", home.path().string());
    const auto output = caserun::require_ok(command.run(), label);
    CHECK_EQ(process::debug_form(output.status), std::string("exit status: 1"), label + ": exit");
    CHECK_MSG(output.standard_error.contains("write standard output: No space left on device\n"),
              label + ": " + output.standard_error);
  }
}

// What a home shows of a Stop: the sentinel, the notices in each perch, and the record.
struct HomeState {
  std::string sentinel;
  std::map<std::string, std::int64_t> notices;
  std::optional<std::string> record;
};

HomeState home_state(const test_support::Home& home) {
  HomeState state{
      hostile::snapshot(home.path() / hostile::kSentinelName), {}, home.read(".murl-delivery")};
  // In one row murlery is a regular file. With an error code the iterator then comes out as the
  // end and the map stays empty, where the other constructor would throw.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(home.path() / "murlery", error)) {
    const auto name = entry.path().filename().string();
    state.notices[name] = home.version_change_rows(name);
  }
  return state;
}

// Whether the home records a delivery of a change from the version its sentinel names: one that
// a Stop finishes, into the recorded perch or, where that cannot take it, its own.
bool delivery_unfinished(const HomeState& state) {
  if (!state.record) return false;
  const auto& record = *state.record;
  // The second line of the record is the version announced from: for a token, 1.10.9, 1.10.10 and
  // "other" on four lines, `from` becomes 1.10.9.
  const auto from_start = record.find('\n') + 1;
  const auto from = record.substr(from_start, record.find('\n', from_start) - from_start);
  // The quotes are part of what is sought, so that 1.10.1 is not found inside "1.10.10". A
  // sentinel already at the record's target does not match, and the delivery counts as done.
  return state.sentinel.contains("\"" + from + "\"");
}

// The action a Stop took, told from what it changed: a notice where a delivery was unfinished is
// that delivery finished, any other an announcement; a new sentinel alone is a first install, or
// the end of a delivery whose notice was committed before, when its record went with it.
std::string action_taken(const HomeState& before, const HomeState& after) {
  // Notices are looked at first, because an announcement moves the sentinel as well and would
  // otherwise pass for a first install.
  for (const auto& [perch, notices] : after.notices) {
    // `at` throws for a perch that was not there before, so a Stop that made a perch of its own
    // would not go unnoticed.
    if (notices <= before.notices.at(perch)) continue;
    return delivery_unfinished(before) ? "finish_delivery" : "announce";
  }
  if (before.sentinel == after.sentinel) return "nothing";
  // A delivery whose notice was committed before is finished by the sentinel alone.
  return before.record && !after.record ? "finish_delivery" : "first_install";
}

// `murl status` foretells the Stop with the very function the Stop decides with: for every
// situation of the table, the action it names is the one the next Stop of the session takes.
CASERUN_CASE("status::foretells_what_the_next_stop_does") {
  for (const auto& row : rows()) {
    // The Stop's input names a session, so a row without one has no Stop to compare with.
    if (!row.session) continue;
    const std::string label(row.label);
    const test_support::Home home;
    home.write("CHANGELOG.md", test_support::kFixtureChangelog);
    row.setup(home);
    const auto json = nlohmann::json::parse(run_status(home, row, true).standard_output);
    auto foretold = json["next_stop"]["action"].get<std::string>();
    // Both words give a reason for leaving the home alone. From the outside they look the same as
    // "nothing", which is all `action_taken` can tell.
    if (foretold == "guarded" || foretold == "downgrade") foretold = "nothing";

    const auto before = home_state(home);
    auto stop = hostile::hook_idle_command(home.path(), home.path(),
                                           nlohmann::json{{"session_id", *row.session}}.dump());
    // The Stop must run under the same override and guard as the status run, or the two would be
    // deciding about different situations.
    if (row.version_override) {
      stop.env("QOB_OVERRIDE_PKG_VERSION", *row.version_override);
    } else {
      stop.env_remove("QOB_OVERRIDE_PKG_VERSION");
    }
    if (row.echo_commune) stop.env("MURL_ECHO_COMMUNE", "1");
    hostile::run_as_host(stop, label);
    // The home is read again only here, after the Stop has ended, and held against the state taken
    // just before it.
    CHECK_EQ(action_taken(before, home_state(home)), foretold, label + ": the action taken");
  }
}

}  // namespace
