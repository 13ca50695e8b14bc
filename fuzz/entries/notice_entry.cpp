#include <string>

#include "entries.h"
#include "murl/notice.h"
#include "split.h"

namespace murl_fuzz {
namespace {

std::size_t count(std::string_view text, std::string_view part) {
  std::size_t found = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++found;
  }
  return found;
}

// Any text as a version: the notice must not depend on the version having been checked.
murl::Semver hostile_version(std::string_view text) {
  murl::Semver version;
  version.text = std::string(text);
  return version;
}

}  // namespace

// Input: old version, new version, old date and new date on a line each, then a text with
// placeholders. Values are inserted once, never scanned, so the notice's length is the template's
// with each placeholder swapped for its value; filling no values changes nothing.
void notice(std::string_view input) {
  const auto old_version = hostile_version(take_line(input));
  const auto new_version = hostile_version(take_line(input));
  murl::ChangelogSummary summary;
  summary.old_date = std::string(take_line(input));
  summary.new_date = std::string(take_line(input));
  summary.steps = static_cast<int>(input.size() % 1000) + 1;

  const auto body = murl::render_notice(old_version, new_version, summary);
  const auto& t = murl::kNoticeTemplate;
  const std::string steps = std::to_string(summary.steps);
  const std::pair<std::string_view, std::string_view> values[] = {
      {"{old}", old_version.text},       {"{new}", new_version.text},       {"{step_count}", steps},
      {"{old_date}", *summary.old_date}, {"{new_date}", *summary.new_date},
  };
  std::size_t expected = t.size();
  for (const auto& [placeholder, value] : values) {
    expected = expected - count(t, placeholder) * placeholder.size() +
               count(t, placeholder) * value.size();
  }
  require(body.size() == expected, "a value was scanned for placeholders or dropped");
  require(body.find("<old>" + old_version.text + "</old>") != std::string::npos,
          "the old version is not in the notice as given");

  require(murl::fill_placeholders(input, {}) == input, "filling no values changed the text");
  require(murl::fill_placeholders(input, {{old_version.text, ""}}).size() <= input.size(),
          "removing a placeholder made the text longer");
}

}  // namespace murl_fuzz
