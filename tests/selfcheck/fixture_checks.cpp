// The files the suite lays out before a run, byte for byte, and its read of the sentinel.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "caserun/temp_dir.h"
#include "selfcheck/failure_of.h"
#include "support/whole_file.h"
#include "version_changelog/fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace vc = version_changelog;

// Each check works in a directory of its own, so no file left by one can satisfy or break another.
// A directory that cannot be created ends the check at require_ok.
caserun::TempDir sandbox() {
  return caserun::require_ok(caserun::TempDir::create("suite_checks-"));
}

std::string contents(const fs::path& path) { return caserun::require_ok(support::read_file(path)); }

// Builds the record by hand instead of through a JSON writer, so that a comparison with it also
// fixes the order of the fields and the lack of spaces. The arguments go in unescaped: pass only
// text that needs no escaping in JSON.
std::string expected_record(std::string_view murl_id, std::string_view mode,
                            std::string_view session_id, std::string_view state) {
  // The fixtures run inside this process, so both ids in the record are its own, written as bare
  // numbers: process 4242 gives "pid":4242,"parent_pid":4242.
  const std::string pid = std::to_string(::getpid());
  return R"({"murl_id":")" + std::string(murl_id) +
         R"(","started":"2026-05-17 00:00:00 PDT","pid":)" + pid + R"(,"parent_pid":)" + pid +
         R"(,"mode":")" + std::string(mode) + R"(","session_id":")" + std::string(session_id) +
         R"(","state":")" + std::string(state) + R"(","project_history":[]})";
}

CASERUN_CASE("perch::writes_ready_and_compact_ordered_info_json") {
  const caserun::TempDir home = sandbox();
  vc::make_perch(home.path(), "test-murl");

  const fs::path perch = home.path() / "murlery" / "test-murl";
  // Comes before the size check because file_size throws on a missing file, which would hide the
  // plainer finding.
  CHECK(fs::is_regular_file(perch / "ready"));
  CHECK_EQ(fs::file_size(perch / "ready"), std::uintmax_t{0}, "ready must be empty");
  CHECK_EQ(contents(perch / "info.json"),
           expected_record("test-murl", "listen", "test-session", "listener"), "info.json");
}

// Lays out an older perch first, so that make_perch has to cope with directories that exist and
// with files that already hold something.
CASERUN_CASE("perch::second_make_replaces_the_first_whole") {
  const caserun::TempDir home = sandbox();
  const fs::path perch = home.path() / "murlery" / "test-murl";
  fs::create_directories(perch);
  vc::write_file_or_stop(perch / "ready", "left over");
  // 402 bytes, against 164 plus the digits of two process ids for the new record. Writing over it
  // without cutting the file would leave spaces and the closing braces behind the record.
  vc::write_file_or_stop(perch / "info.json", std::string(400, ' ') + "{}");

  vc::make_perch(home.path(), "test-murl");

  CHECK_EQ(fs::file_size(perch / "ready"), std::uintmax_t{0}, "ready must be cut to zero");
  CHECK_EQ(contents(perch / "info.json"),
           expected_record("test-murl", "listen", "test-session", "listener"),
           "info.json must leave no tail of a longer earlier record");
}

CASERUN_CASE("perch::live_and_psyche_records_carry_their_own_ids") {
  const caserun::TempDir home = sandbox();
  // One call lays out two perches: the id as given, and the same id with "-psyche" added. The
  // session ids do not follow that pattern, so each record is compared with its own.
  vc::make_live_and_psyche_perches(home.path(), "test-live");

  const fs::path murlery = home.path() / "murlery";
  CHECK_EQ(contents(murlery / "test-live" / "info.json"),
           expected_record("test-live", "live", "test-session-live", "live"), "live record");
  CHECK_EQ(contents(murlery / "test-live-psyche" / "info.json"),
           expected_record("test-live-psyche", "psyche", "test-session-psyche", "psyche"),
           "psyche record");
  CHECK(fs::is_regular_file(murlery / "test-live-psyche" / "ready"));
}

CASERUN_CASE("changelog::is_the_fixed_312_bytes_every_time") {
  const caserun::TempDir plugin_root = sandbox();
  vc::write_changelog(plugin_root.path());
  // The second write must replace the first: appending would give 624 bytes instead of 312.
  vc::write_changelog(plugin_root.path());

  const std::string text = contents(plugin_root.path() / "CHANGELOG.md");
  CHECK_EQ(text.size(), std::size_t{312}, "changelog size");
  // The two ends are compared as text, while the entries between them are held only by the total
  // size and the number of lines. A change to the fixture's text therefore has to be carried into
  // these figures too.
  CHECK(text.starts_with("# Changelog\n\n## [1.10.10] - 2026-05-16\n"));
  CHECK(text.ends_with("## [1.10.5] - 2026-05-11\n\n- Entry for 1.10.5.\n"));
  CHECK_EQ(std::ranges::count(text, '\n'), std::ptrdiff_t{25}, "line feeds");
  CHECK(!text.contains('\r'));
}

CASERUN_CASE("sentinel::writes_read_back_exactly") {
  const caserun::TempDir home = sandbox();
  // Must come before the first write: a file that is not there reads as none and does not stop the
  // case.
  CHECK(!vc::read_sentinel(home.path()));

  // This text is 43 bytes and the one that replaces it 20, so a writer that did not cut the file
  // would leave 23 old bytes for the comparison to find.
  vc::write_raw_sentinel(home.path(), "{\n  \"version\": \"0.0.1\", \"note\": \"longer\"\n}\n");
  vc::write_sentinel(home.path(), "1.10.9");
  CHECK_EQ(selfcheck::shown(vc::read_sentinel(home.path())),
           selfcheck::shown(R"({"version":"1.10.9"})"), "20 bytes, no tail of the longer text");

  vc::write_raw_sentinel(home.path(), "not-json-at-all-just-garbage");
  // Reads the file directly and not through read_sentinel, so this shows what the writer put on
  // disk whatever the reader does with text that is not JSON.
  CHECK_EQ(contents(home.path() / "last-seen-version.json"),
           std::string("not-json-at-all-just-garbage"), "raw sentinel");

  vc::write_raw_sentinel(home.path(), "{\"version\":\"1.10.10\"}\n");
  CHECK_EQ(selfcheck::shown(vc::read_sentinel(home.path())),
           selfcheck::shown("{\"version\":\"1.10.10\"}\n"), "a line end is kept");

  vc::write_raw_sentinel(home.path(), "");
  CHECK_EQ(selfcheck::shown(vc::read_sentinel(home.path())), selfcheck::shown(""),
           "an empty file is an empty text");
}

CASERUN_CASE("sentinel::unreadable_or_non_utf8_reads_as_none") {
  const caserun::TempDir home = sandbox();
  // The byte FF occurs nowhere in valid UTF-8, so the file can be opened and read and fails only
  // as text.
  vc::write_raw_sentinel(home.path(), "{\"version\":\"1.10.\xFF\"}");
  CHECK_EQ(selfcheck::shown(vc::read_sentinel(home.path())), selfcheck::shown(std::nullopt),
           "non-UTF-8 sentinel");

  // Needs a second sandbox because the first already has a regular file of that name, where no
  // directory can be created.
  const caserun::TempDir other_home = sandbox();
  fs::create_directory(other_home.path() / "last-seen-version.json");
  CHECK_EQ(selfcheck::shown(vc::read_sentinel(other_home.path())), selfcheck::shown(std::nullopt),
           "directory in the sentinel's place");
}

// A text the tool could mean is read whole, however padded; what is past the bound against an
// endless file is named as such instead of reading as none.
CASERUN_CASE("sentinel::large_reads_whole_and_past_64_mib_says_so") {
  const caserun::TempDir home = sandbox();
  // 21 bytes of JSON and 1,100,000 spaces make 1,100,021 bytes, more than one mebibyte
  // (1,048,576), so a reader that stopped there would come back short.
  const std::string padded = R"({"version":"1.10.10"})" + std::string(1'100'000, ' ');
  vc::write_raw_sentinel(home.path(), padded);
  const std::optional<std::string> read = vc::read_sentinel(home.path());
  // Reports only the size on failure, since CHECK_EQ would be given more than a megabyte of text
  // to show. None compares unequal to the padded text, so it fails here as well.
  CHECK_MSG(read == padded, "a sentinel padded with 1.1 MB of spaces must read whole; got " +
                                (read ? std::to_string(read->size()) + " bytes" : "none"));

  const fs::path path = home.path() / "last-seen-version.json";
  // 67,108,865 bytes, one more than the bound, is the smallest size that must be refused. Growing
  // the file this way fills it with zero bytes without writing them out.
  fs::resize_file(path, (std::uintmax_t{64} << 20) + 1);
  // Only the stop matters here, so the text is dropped. Were the sentinel to read as none instead,
  // failure_of would have no message to give and the comparison below would fail.
  const std::optional<std::string> report =
      selfcheck::failure_of([&] { (void)vc::read_sentinel(home.path()); });
  CHECK_EQ(selfcheck::shown(report),
           selfcheck::shown("sentinel " + path.string() +
                            " holds more than 64 MiB, the most the suite reads of a file: it "
                            "cannot be judged"),
           "a sentinel past the bound");
}

CASERUN_CASE("fixtures::writers_stop_the_case_when_the_directory_is_missing") {
  const caserun::TempDir sandbox_dir = sandbox();
  const fs::path missing = sandbox_dir.path() / "missing";
  // Ends at the directory because each writer goes on to name a file of its own. The check takes
  // this beginning and the system's reason at the end, and leaves what lies between them open.
  const std::string expected = "unexpected error: create " + missing.string();
  // All three writers have run before the first report is judged, as the list is built before the
  // loop starts.
  for (const auto& report :
       {selfcheck::failure_of([&] { vc::write_changelog(missing); }),
        selfcheck::failure_of([&] { vc::write_sentinel(missing, "1.10.9"); }),
        selfcheck::failure_of([&] { vc::write_raw_sentinel(missing, "x"); })}) {
    // A writer that did not stop gives no report. Testing for that first keeps the two text checks
    // from reading an empty optional.
    CHECK_MSG(
        report && report->starts_with(expected) && report->ends_with(": No such file or directory"),
        "expected a stop naming " + missing.string() + ", got " + selfcheck::shown(report));
  }
}

}  // namespace
