// The version-change notice (the block reason) that the idle hook leaves in a perch's spool: what
// changed, where the changelog lies, and the three answers to offer the user.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "murl/changelog.h"
#include "murl/semver.h"

namespace murl {

// The template, with the placeholders {old}, {new}, {step_count}, {old_date} and {new_date}.
// $CLAUDE_PLUGIN_ROOT stays a literal variable reference for the reader to resolve.
extern const std::string_view kNoticeTemplate;

// The sender the notice is queued under in a perch's spool (`from_id`).
inline constexpr std::string_view kNoticeSender = "version-change";

// Stands in for a date that the changelog does not give.
inline constexpr std::string_view kUnknownDate = "on an unknown date";

// Replaces each "{name}" of `text` whose name has a value, in one pass: values are inserted as
// they are and never scanned for placeholders themselves. Unknown names stay as written.
std::string fill_placeholders(
    std::string_view text,
    std::initializer_list<std::pair<std::string_view, std::string_view>> values);

std::string render_notice(const Semver& old_version, const Semver& new_version,
                          const ChangelogSummary& changelog);

}  // namespace murl
