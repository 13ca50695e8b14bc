/*
 * Splits the cases into those a run takes, kept in input order, and a count of the rest; runs()
 * then tells which of the taken ones execute.
 */
#include "caserun/selection.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace caserun {
namespace {

bool matches(std::string_view name, std::string_view pattern, bool exact) {
  // An empty pattern is found in every name unless `exact` is set.
  return exact ? name == pattern : name.find(pattern) != std::string_view::npos;
}

bool matches_any(std::string_view name, const std::vector<std::string>& patterns, bool exact) {
  return std::ranges::any_of(
      patterns, [&](const std::string& pattern) { return matches(name, pattern, exact); });
}

bool is_selected(const Case& entry, const Options& options) {
  // No pattern matches nothing, so an empty filter list needs its own test; an empty skip list
  // does not.
  if (!options.filters.empty() && !matches_any(entry.name, options.filters, options.exact)) {
    return false;
  }
  if (matches_any(entry.name, options.skips, options.exact)) return false;
  // Under IgnoredCases::skip an ignored case is still selected, so that it can be reported.
  return entry.ignored || options.ignored != IgnoredCases::only;
}

}  // namespace

Selection select_cases(std::span<const Case> cases, const Options& options) {
  Selection selection;
  for (const Case& entry : cases) {
    if (is_selected(entry, options)) {
      selection.selected.push_back(entry);
    } else {
      ++selection.filtered_out;
    }
  }
  return selection;
}

bool runs(const Case& entry, IgnoredCases ignored) {
  return !entry.ignored || ignored != IgnoredCases::skip;
}

}  // namespace caserun
