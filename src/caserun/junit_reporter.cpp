// One JUnit XML document, written when the run ends, for CI systems that read test reports:
//
//   <testsuites><testsuite name="..." tests="2" failures="1" skipped="0" ...>
//     <properties><property name="shuffle_seed" value="S"/></properties>   (when shuffled)
//     <testcase classname="unit" name="semver::orders" time="0.001"/>  (<system-out> under
//                                                                          --show-output)
//     <testcase classname="unit" name="semver::parses" time="0.000">
//       <failure message="..." type="assert"/><system-out>...</system-out></testcase>
//   </testsuite></testsuites>
#include <optional>
#include <string>

#include "caserun/output.h"
#include "caserun/reporter.h"
#include "support/utf8.h"

namespace caserun {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The xunit schema readers validate against allows at most three digits after the point.
constexpr int kTimeDecimals = 3;

// Characters XML 1.0 cannot carry at all, not even as references.
bool allowed_in_xml(char32_t code_point) {
  return code_point == 0x9 || code_point == 0xA || code_point == 0xD ||
         (code_point >= 0x20 && code_point <= 0xD7FF) ||
         (code_point >= 0xE000 && code_point <= 0xFFFD) || code_point >= 0x10000;
}

std::string_view xml_reference(char32_t code_point, bool in_attribute) {
  switch (code_point) {
    case U'&':
      return "&amp;";
    case U'<':
      return "&lt;";
    case U'>':
      return "&gt;";
    case U'"':
      return "&quot;";
    case U'\'':
      return "&apos;";
    case U'\r':
      return "&#13;";  // a literal one would be read back as a line feed
    case U'\n':
      return in_attribute ? "&#10;" : "";  // attribute values fold literal line ends to spaces
    case U'\t':
      return in_attribute ? "&#9;" : "";
    default:
      return "";
  }
}

// How one character of a text appears in XML: markup characters as references, and what is not
// valid UTF-8 or not allowed in XML as U+FFFD.
std::string_view xml_piece(const std::optional<support::Utf8Char>& character,
                           std::string_view bytes, bool in_attribute) {
  if (!character || !allowed_in_xml(character->code_point)) return kReplacementCharacter;
  const std::string_view reference = xml_reference(character->code_point, in_attribute);
  return reference.empty() ? bytes : reference;
}

std::string xml_escaped(std::string_view text, bool in_attribute) {
  std::string escaped;
  while (!text.empty()) {
    const auto character = support::decode_utf8(text);
    const std::size_t length = character ? character->length : 1;
    escaped += xml_piece(character, text.substr(0, length), in_attribute);
    text.remove_prefix(length);
  }
  return escaped;
}

std::string attribute(std::string_view name, std::string_view value) {
  return " " + std::string(name) + "=\"" + xml_escaped(value, true) + "\"";
}

std::string testcase(const CaseResult& result, bool show_output) {
  std::string element =
      "    <testcase" +
      attribute("classname", result.kind == Kind::integration_check ? "integration" : "unit") +
      attribute("name", result.name) +
      attribute("time", fixed_decimals(result.seconds, kTimeDecimals));
  switch (result.verdict) {
    case Verdict::passed:
      if (!show_output || result.output.empty()) return element + "/>\n";
      return element + "><system-out>" + xml_escaped(result.output, false) +
             "</system-out></testcase>\n";
    case Verdict::ignored:
      return element + "><skipped/></testcase>\n";
    case Verdict::failed:
      break;
  }
  return element + "><failure" + attribute("message", result.failure) +
         attribute("type", "assert") + "/><system-out>" + xml_escaped(shown_output(result), false) +
         "</system-out></testcase>\n";
}

class JunitReporter : public Reporter {
 public:
  JunitReporter(std::string_view suite_name, const ReportStyle& style)
      : suite_name_(suite_name), show_output_(style.show_output) {}

  void suite_started(std::size_t /*case_count*/,
                     std::optional<std::uint64_t> shuffle_seed) override {
    shuffle_seed_ = shuffle_seed;
  }
  void case_finished(const CaseResult& /*result*/) override {}

  void suite_finished(std::span<const CaseResult> results, const Summary& summary) override {
    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
    document += "  <testsuite" + attribute("name", suite_name_) +
                attribute("package", suite_name_) + attribute("id", "0") +
                attribute("tests", std::to_string(results.size())) + attribute("errors", "0") +
                attribute("failures", std::to_string(summary.failed)) +
                attribute("skipped", std::to_string(summary.ignored)) +
                attribute("time", fixed_decimals(summary.seconds, kTimeDecimals)) + ">\n";
    // The seed replays the order with --shuffle-seed.
    if (shuffle_seed_) {
      document += "    <properties><property" + attribute("name", "shuffle_seed") +
                  attribute("value", std::to_string(*shuffle_seed_)) + "/></properties>\n";
    }
    for (const CaseResult& result : results) document += testcase(result, show_output_);
    document += "  </testsuite>\n</testsuites>\n";
    write_console(Console::standard_output, document);
  }

 private:
  std::string suite_name_;
  bool show_output_;
  std::optional<std::uint64_t> shuffle_seed_;
};

}  // namespace

std::unique_ptr<Reporter> make_junit_reporter(std::string_view suite_name,
                                              const ReportStyle& style) {
  return std::make_unique<JunitReporter>(suite_name, style);
}

}  // namespace caserun
