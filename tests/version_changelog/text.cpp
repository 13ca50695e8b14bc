#include "version_changelog/text.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

namespace version_changelog {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// One step of decoding: a code point and its length, or, for an invalid sequence, no code point
// and the length of its maximal subpart (the longest prefix that could still have begun a
// well-formed sequence, at least one byte), which is what a lossy decoder replaces.
struct Step {
  std::optional<char32_t> code_point;
  std::size_t length;
};

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Unicode's table of well-formed sequences: the second byte's range depends on the lead byte,
// which rules out overlong forms, surrogates and anything past U+10FFFF.
struct LeadRule {
  std::size_t length;
  unsigned char second_low;
  unsigned char second_high;
};

std::optional<LeadRule> lead_rule(unsigned char lead) {
  if (lead < 0x80) return LeadRule{1, 0, 0};
  if (lead >= 0xC2 && lead <= 0xDF) return LeadRule{2, 0x80, 0xBF};
  if (lead == 0xE0) return LeadRule{3, 0xA0, 0xBF};
  if (lead == 0xED) return LeadRule{3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return LeadRule{3, 0x80, 0xBF};
  if (lead == 0xF0) return LeadRule{4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return LeadRule{4, 0x80, 0xBF};
  if (lead == 0xF4) return LeadRule{4, 0x80, 0x8F};
  return std::nullopt;
}

// `bytes` must not be empty.
Step decode_step(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const std::optional<LeadRule> rule = lead_rule(lead);
  if (!rule) return {std::nullopt, 1};
  if (rule->length == 1) return {lead, 1};
  if (bytes.size() < 2) return {std::nullopt, 1};
  const auto second = static_cast<unsigned char>(bytes[1]);
  if (second < rule->second_low || second > rule->second_high) return {std::nullopt, 1};
  constexpr std::array<unsigned char, 5> kLeadBits = {0, 0, 0x1F, 0x0F, 0x07};
  char32_t code_point = ((lead & kLeadBits[rule->length]) << 6) | (second & 0x3F);
  for (std::size_t i = 2; i < rule->length; ++i) {
    if (i >= bytes.size() || !is_continuation(static_cast<unsigned char>(bytes[i]))) {
      return {std::nullopt, i};
    }
    code_point = (code_point << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
  }
  return {code_point, rule->length};
}

bool is_white_space(std::optional<char32_t> code_point) {
  if (!code_point) return false;
  const char32_t c = *code_point;
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// For valid text the last code point starts at the last byte that is no continuation byte.
std::size_t last_code_point_start(std::string_view text) {
  std::size_t start = text.size() - 1;
  while (start > 0 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
  return start;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const Step step = decode_step(bytes);
    text.append(step.code_point ? bytes.substr(0, step.length) : kReplacement);
    bytes.remove_prefix(step.length);
  }
  return text;
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const Step step = decode_step(bytes);
    if (!step.code_point) return false;
    bytes.remove_prefix(step.length);
  }
  return true;
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const Step first = decode_step(text);
    if (!is_white_space(first.code_point)) break;
    text.remove_prefix(first.length);
  }
  while (!text.empty()) {
    const std::size_t start = last_code_point_start(text);
    if (!is_white_space(decode_step(text.substr(start)).code_point)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

std::string ascii_lowercase(std::string_view text) {
  std::string lowered(text);
  std::ranges::transform(lowered, lowered.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return lowered;
}

}  // namespace version_changelog
