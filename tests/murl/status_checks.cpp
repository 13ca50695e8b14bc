// `murl status` on its own: what it reports when its scan for the session's perch runs out of
// time (the hostile checks run it on a home that takes that long).
#include <chrono>
#include <filesystem>
#include <string>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "murl/perch_index.h"
#include "murl/status.h"
#include "test_support/home_fixture.h"

namespace {

using test_support::Home;
using test_support::perch_record;

CASERUN_CASE("status::a_scan_out_of_time_says_so") {
  const Home home;
  home.add_perch("owner", perch_record("s"));
  home.write("last-seen-version.json", R"({"version":"1.10.9"})");
  const murl::StatusInputs inputs{.home = home.path(),
                                  .plugin_root = std::nullopt,
                                  .version_override = "1.10.10",
                                  .echo_commune = false,
                                  .session_id = "s"};
  const auto report = murl::inspect_status(inputs, murl::Deadline::after(std::chrono::seconds(0)));
  CHECK(report.ok());
  CHECK(report->perch.has_value());
  CHECK(!report->perch->perch.has_value());
  const std::string why =
      "the time budget ran out after looking at 0 entries of murlery for the "
      "session's perch";
  CHECK_EQ(report->perch->why_none, why, "why no perch");
  CHECK_EQ(static_cast<int>(report->next_stop.action),
           static_cast<int>(murl::NextStop::Action::nothing), "next Stop");
  const auto text = murl::status_text(*report);
  CHECK_MSG(text.contains("\nperch: none: " + why + "\n") &&
                text.contains("\nnext Stop: nothing: " + why + "\n"),
            text);
  CHECK(!home.exists(".murl-perch-index"));
}

// A search that earlier Stops could not finish is gone on from, and status says how far it got.
CASERUN_CASE("status::says_how_far_the_search_has_got") {
  const Home home;
  home.add_perch("owner", perch_record("s"));
  home.write("last-seen-version.json", R"({"version":"1.10.9"})");
  (void)murl::find_perch_indexed(home.path(), "s", murl::Deadline::after(std::chrono::seconds(0)));
  const auto progress =
      std::filesystem::directory_iterator(murl::perch_index_path(home.path()))->path();
  // Earlier Stops looked at 4,000 entries, to the start of the listing again.
  const std::string fields = std::string("s") + '\0' + murl::listing_stamp(home.path()) + '\0' +
                             "0" + '\0' + "4000" + '\0';
  home.write(std::filesystem::relative(progress, home.path()).string(),
             std::to_string(fields.size()) + '\0' + fields);
  const murl::StatusInputs inputs{.home = home.path(),
                                  .plugin_root = std::nullopt,
                                  .version_override = "1.10.10",
                                  .echo_commune = false,
                                  .session_id = "s"};
  const auto late = murl::inspect_status(inputs, murl::Deadline::after(std::chrono::seconds(0)));
  CHECK_EQ(late->perch->why_none,
           std::string("the time budget ran out after looking at 4000 entries of murlery for the "
                       "session's perch (4000 of them by earlier Stops)"),
           "why no perch, when status runs out of time too");
  const auto report = murl::inspect_status(inputs, murl::Deadline::after(std::chrono::seconds(10)));
  const auto text = murl::status_text(*report);
  CHECK_MSG(text.contains("\nperch: owner (found by scanning, on from the 4000 entries of murlery "
                          "that earlier Stops looked at), mode listen\n"),
            text);
}

}  // namespace
