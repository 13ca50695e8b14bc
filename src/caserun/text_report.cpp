#include "caserun/text_report.h"

#include <algorithm>

#include "caserun/check.h"
#include "caserun/colour.h"
#include "caserun/reporter.h"
#include "support/utf8.h"

namespace caserun {
namespace {

// Output and reports under "---- NAME stdout ----" headers (the Rust harness's name for the
// captured output, which holds what the case wrote to both streams), then the names. A case
// whose text is empty has no block.
std::string output_section(std::string_view title, std::span<const CaseResult> results,
                           Verdict verdict, std::string (*block_text)(const CaseResult&),
                           bool terminal) {
  std::string blocks;
  std::string names;
  for (const CaseResult& result : results) {
    if (result.verdict != verdict) continue;
    const std::string name(result.name);
    names += "    " + name + "\n";
    const std::string text = block_text(result);
    if (text.empty()) continue;
    blocks += "---- " + name + " stdout ----\n";
    blocks += terminal ? terminal_safe(text) : text;
    blocks += '\n';
  }
  const std::string heading = std::string(title) + ":\n";
  return "\n" + heading + "\n" + blocks + heading + names;
}

// The report ends its own line, even when it ends with a line break of its own: programs that
// read the section take the report to end just before the empty line.
std::string failure_text(const CaseResult& result) { return shown_output(result) + "\n"; }

// What a passed case wrote, its last line ended.
std::string passed_output(const CaseResult& result) {
  std::string text = result.output;
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

}  // namespace

std::string running_line(std::size_t case_count, std::optional<std::uint64_t> shuffle_seed) {
  std::string line =
      "running " + std::to_string(case_count) + (case_count == 1 ? " test" : " tests");
  if (shuffle_seed) line += " (shuffle seed: " + std::to_string(*shuffle_seed) + ")";
  return line;
}

std::string failures_section(std::span<const CaseResult> results, bool terminal) {
  const bool any_failed = std::ranges::any_of(
      results, [](const CaseResult& result) { return result.verdict == Verdict::failed; });
  if (!any_failed) return {};
  return output_section("failures", results, Verdict::failed, &failure_text, terminal);
}

std::string successes_section(std::span<const CaseResult> results, bool terminal) {
  return output_section("successes", results, Verdict::passed, &passed_output, terminal);
}

std::string terminal_safe(std::string_view text) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string safe;
  safe.reserve(text.size());
  while (!text.empty()) {
    const auto character = support::decode_utf8(text);
    if (!character) {
      safe += kReplacement;
      text.remove_prefix(1);
      continue;
    }
    const char32_t code = character->code_point;
    const bool control =
        (code < 0x20 && code != U'\n' && code != U'\t') || (code >= 0x7F && code <= 0x9F);
    const std::string_view bytes = text.substr(0, character->length);
    // The debug form of one character is quoted: "\u{1b}".
    safe +=
        control ? debug_form(bytes).substr(1, debug_form(bytes).size() - 2) : std::string(bytes);
    text.remove_prefix(character->length);
  }
  return safe;
}

std::string long_running_line(std::string_view name) {
  return "test " + std::string(name) + " has been running for over 60 seconds\n";
}

std::string dressed(std::string_view text, Verdict verdict, bool colour) {
  if (!colour) return std::string(text);
  switch (verdict) {
    case Verdict::passed:
      return coloured(text, Colour::green);
    case Verdict::failed:
      return coloured(text, Colour::red);
    case Verdict::ignored:
      break;
  }
  return coloured(text, Colour::yellow);
}

std::string result_line(const Summary& summary, bool colour) {
  const bool passed = summary.failed == 0;
  return "\ntest result: " +
         dressed(passed ? "ok" : "FAILED", passed ? Verdict::passed : Verdict::failed, colour) +
         ". " + std::to_string(summary.passed) + " passed; " + std::to_string(summary.failed) +
         " failed; " + std::to_string(summary.ignored) + " ignored; 0 measured; " +
         std::to_string(summary.filtered_out) + " filtered out; finished in " +
         fixed_decimals(summary.seconds, 2) + "s\n\n";
}

}  // namespace caserun
