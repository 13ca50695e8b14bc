// The record of a delivery in progress: written and read back whole, a tampered one taken for
// none, and no two deliveries with one token.
#include <limits.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "murl/delivery.h"
#include "test_support/home_fixture.h"

namespace {

// Gives a delivery between two fixed versions, so that only the perch and the token differ from
// call to call. The reading check below repeats both version texts literally, and they must change
// together. The build part in the second has to survive the record too.
murl::Delivery delivery_into(std::string perch) {
  return caserun::require_ok(murl::new_delivery(
      *murl::parse_semver("1.10.9"), *murl::parse_semver("1.10.10+b.1"), std::move(perch)));
}

CASERUN_CASE("delivery::reads_back_what_it_records") {
  // A perch name may hold a line feed because the perch is the last field: whatever follows the
  // third line feed belongs to it. The last name has a space and a byte that is not UTF-8.
  for (const auto* perch : {"owner", "a perch\nwith a line feed", "-psyche \xff"}) {
    // The identity is optional in a record, so both forms are tried. UINT64_MAX is the largest
    // value its first number can take.
    for (const auto& identity : {std::optional<murl::PerchIdentity>{{UINT64_MAX, 12345}},
                                 std::optional<murl::PerchIdentity>{}}) {
      for (const bool committed : {false, true}) {
        auto written = delivery_into(perch);
        written.identity = identity;
        written.committed = committed;
        const auto read = murl::parse_delivery(murl::delivery_text(written));
        CHECK_MSG(read.has_value(), "read back: " + murl::delivery_text(written));
        CHECK_EQ(read->token, written.token, "token");
        CHECK_EQ(read->from.text, std::string("1.10.9"), "from");
        CHECK_EQ(read->to.text, std::string("1.10.10+b.1"), "to");
        CHECK_EQ(read->perch, std::string(perch), "perch");
        CHECK_MSG(read->identity == written.identity, "the perch's identity");
        CHECK_EQ(read->committed, committed, "marked committed: " + murl::delivery_text(written));
      }
    }
  }
}

// The longest versions murl takes and the longest name a perch directory can have still make a
// record that the home's reader, with its size limit, reads back.
CASERUN_CASE("delivery::the_longest_record_is_read_back_from_the_home") {
  const test_support::Home home;
  // Pads the build part after the plus sign with letters, which semver allows there, until the
  // text is exactly kMaxVersionBytes long. The prefix must not be longer than that, or the
  // unsigned subtraction wraps.
  const auto longest = [](std::string_view prefix) {
    return *murl::parse_semver(std::string(prefix) +
                               std::string(murl::kMaxVersionBytes - prefix.size(), 'a'));
  };
  auto written = caserun::require_ok(
      murl::new_delivery(longest("1.10.9+"), longest("1.10.10+"), std::string(NAME_MAX, 'p')));
  // With both numbers at 20 digits and the committed mark set, no optional part of the record is
  // left out.
  written.identity = murl::PerchIdentity{UINT64_MAX, UINT64_MAX};
  written.committed = true;
  caserun::require_ok(murl::record_delivery(home.path(), written));
  const auto read = caserun::require_ok(murl::read_delivery(home.path()), "read back");
  CHECK_MSG(read.has_value(), "the record reads as none");
  CHECK_EQ(murl::delivery_text(*read), murl::delivery_text(written), "the record read back");
}

CASERUN_CASE("delivery::a_text_it_did_not_write_is_none") {
  const std::string token(32, 'a');
  // Rows vary the accepted forms checked after the loop. In the last one the token runs into the
  // numbers: a parser that cut off 32 characters without requiring a space would read 1 and 2 as
  // an identity.
  for (const std::string& text : {
           std::string(),
           token + "\n1.10.9\n1.10.10\n",
           token + "\n1.10.9\n1.10.10\n..",
           token + "\n1.10.9\n1.10.10\n../elsewhere",
           token + "\n1.10.9\nnot-a-version\nowner",
           token.substr(1) + "\n1.10.9\n1.10.10\nowner",
           std::string(32, 'A') + "\n1.10.9\n1.10.10\nowner",
           token + "\n1.10.9\n1.10.10",
           token + " 12\n1.10.9\n1.10.10\nowner",
           token + " 12 34 56\n1.10.9\n1.10.10\nowner",
           token + " committed 12 34\n1.10.9\n1.10.10\nowner",
           token + " 12 34 committed committed\n1.10.9\n1.10.10\nowner",
           token + " 12 34committed\n1.10.9\n1.10.10\nowner",
           token + "  12 34\n1.10.9\n1.10.10\nowner",
           token + " 12 -34\n1.10.9\n1.10.10\nowner",
           token + " 12 34 \n1.10.9\n1.10.10\nowner",
           token + "1 2\n1.10.9\n1.10.10\nowner",
       }) {
    CHECK_MSG(!murl::parse_delivery(text), "taken for a record: " + text);
  }
  // Without these two accepted records, a parser that refused everything would pass the loop
  // above.
  CHECK(murl::parse_delivery(token + "\n1.10.9\n1.10.10\nowner").has_value());
  CHECK(murl::parse_delivery(token + " 12 34\n1.10.9\n1.10.10\nowner").has_value());
}

CASERUN_CASE("delivery::every_delivery_has_a_token_of_its_own") {
  std::set<std::string> tokens;
  // The set drops duplicates, so a single repeated token would leave 999.
  for (int i = 0; i < 1000; ++i) tokens.insert(delivery_into("owner").token);
  CHECK_EQ(tokens.size(), std::size_t{1000}, "distinct tokens");
}

}  // namespace
