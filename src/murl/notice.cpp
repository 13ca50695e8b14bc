/*
 * Builds the text of the version-change notice by filling a fixed template in one left-to-right
 * pass. render_notice pairs each placeholder name with a version, step count or date, and
 * fill_placeholders copies the template into a new string, swapping in those values. Nothing here
 * keeps state or reports an error.
 */
#include "murl/notice.h"

#include <algorithm>

namespace murl {

// The names in braces must match the keys render_notice passes: a name without a value reaches the
// reader as written, braces included.
const std::string_view kNoticeTemplate =
    "<qob-version-changelog>\n"
    "murl has been updated from <old>{old}</old> (released {old_date}) to <new>{new}</new> "
    "(released {new_date}).\n"
    "Releases since the last version you saw: <step_count>{step_count}</step_count>.\n"
    "The changelog is at <changelog_path>$CLAUDE_PLUGIN_ROOT/CHANGELOG.md</changelog_path>.\n"
    "\n"
    "Before you go on, ask the user whether they want to hear what changed, offering exactly "
    "these three answers:\n"
    "1. \"Yes, full changelog\": read $CLAUDE_PLUGIN_ROOT/CHANGELOG.md and go through every entry "
    "after {old} up to and including {new}.\n"
    "2. \"Yes, highlights only\": read $CLAUDE_PLUGIN_ROOT/CHANGELOG.md and sum up the few "
    "changes that matter most.\n"
    "3. \"Skip\": say nothing more about this update.\n"
    "</qob-version-changelog>\n";

std::string fill_placeholders(
    std::string_view text,
    std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string result;
  result.reserve(text.size());
  while (!text.empty()) {
    const auto open = text.find('{');
    // With no opening brace this is npos too, so the one check below ends the loop for a missing
    // or an unclosed brace.
    const auto close = open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) break;
    const auto name = text.substr(open + 1, close - open - 1);
    const auto value = std::find_if(values.begin(), values.end(),
                                    [&](const auto& entry) { return entry.first == name; });
    result.append(text.substr(0, open));
    if (value == values.end()) {
      // Not ours: keep the brace and look for a placeholder right after it.
      result.push_back('{');
      // Only the brace is consumed: in "{a{old}" the name "a{old" is unknown, yet the {old} inside
      // it is still filled.
      text.remove_prefix(open + 1);
      continue;
    }
    result.append(value->second);
    text.remove_prefix(close + 1);
  }
  // The tail after the last placeholder, or the whole text when it has none.
  result.append(text);
  return result;
}

std::string render_notice(const Semver& old_version, const Semver& new_version,
                          const ChangelogSummary& changelog) {
  // The list holds only views, so this string needs a name that outlives the call; the date
  // temporaries last until the full return expression ends.
  const std::string steps = std::to_string(changelog.steps);
  return fill_placeholders(kNoticeTemplate,
                           {{"old", old_version.text},
                            {"new", new_version.text},
                            {"step_count", steps},
                            {"old_date", changelog.old_date.value_or(std::string(kUnknownDate))},
                            {"new_date", changelog.new_date.value_or(std::string(kUnknownDate))}});
}

}  // namespace murl
