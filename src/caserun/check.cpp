/*
 * Builds the texts of failed judgements and throws them. debug_form walks a text one decoded
 * character at a time and hands each to append_escaped, while failed_equality only joins forms its
 * caller has already made.
 */
#include "caserun/check.h"

#include <array>
#include <charconv>

#include "caserun/capture.h"
#include "support/utf8.h"

namespace caserun {
namespace {

// Eight digits hold any 32-bit value, so the error code of to_chars is not looked at.
std::string lower_hex(unsigned value) {
  std::array<char, 8> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value, 16).ptr;
  return {digits.data(), end};
}

bool is_control(char32_t code_point) {
  return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
}

void append_escaped(std::string& debug, char32_t code_point, std::string_view bytes) {
  switch (code_point) {
    case U'"':
      debug += "\\\"";
      return;
    case U'\\':
      debug += "\\\\";
      return;
    case U'\n':
      debug += "\\n";
      return;
    case U'\r':
      debug += "\\r";
      return;
    case U'\t':
      debug += "\\t";
      return;
    case U'\0':
      debug += "\\0";
      return;
    default:
      break;
  }
  if (is_control(code_point)) {
    debug += "\\u{" + lower_hex(code_point) + "}";
    return;
  }
  debug += bytes;
}

}  // namespace

void fail(std::string report, Location where) { throw Failure(std::move(report), where); }

void note_for_failure(std::string note) { set_case_note(std::move(note)); }

std::string debug_form(std::string_view text) {
  std::string debug = "\"";
  while (!text.empty()) {
    const auto character = support::decode_utf8(text);
    // A failed decode uses up exactly one byte, so the loop still advances and decoding resumes at
    // the next byte: a, 0xFF, b gives "a\xffb".
    if (!character) {
      // Bytes that are not UTF-8 have no character to show; name them the way byte strings do.
      const auto byte = static_cast<unsigned char>(text.front());
      debug += "\\x" + lower_hex(byte);
      text.remove_prefix(1);
      continue;
    }
    append_escaped(debug, character->code_point, text.substr(0, character->length));
    text.remove_prefix(character->length);
  }
  debug += '"';
  return debug;
}

std::string failed_equality(std::string_view message, std::string_view left_debug,
                            std::string_view right_debug) {
  std::string report = "assertion `left == right` failed";
  if (!message.empty()) {
    report += ": ";
    report += message;
  }
  // The uneven indents line up the two colons, so the values start in the same column.
  report += "\n  left: ";
  report += left_debug;
  report += "\n right: ";
  report += right_debug;
  return report;
}

}  // namespace caserun
