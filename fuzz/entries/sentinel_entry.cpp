#include "entries.h"
#include "murl/sentinel.h"

namespace murl_fuzz {

// A version read from any sentinel must be written back as a sentinel that reads the same: else
// the next run would see a change that never happened and announce it again.
void sentinel(std::string_view input) {
  const auto version = murl::parse_sentinel(input);
  if (!version) return;
  const auto again = murl::parse_sentinel(murl::sentinel_text(*version));
  require(again.has_value(), "the rewritten sentinel does not parse");
  require(again->text == version->text, "the rewritten sentinel records another text");
  require(murl::compare_precedence(*again, *version) == 0,
          "the rewritten sentinel records another precedence");
}

}  // namespace murl_fuzz
