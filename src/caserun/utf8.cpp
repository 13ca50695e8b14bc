/*
 * Decodes one character: the lead byte gives the length and top bits, each continuation byte adds
 * six more, and the result is range-checked last.
 */
#include "caserun/utf8.h"

namespace caserun {
namespace {

struct LeadByte {
  std::size_t length;
  char32_t bits;
  char32_t smallest;  // below this the encoding is overlong
};

std::optional<LeadByte> read_lead(unsigned char byte) {
  if (byte < 0x80) return LeadByte{1, byte, 0};
  if ((byte & 0xE0U) == 0xC0) return LeadByte{2, byte & 0x1FU, 0x80};
  if ((byte & 0xF0U) == 0xE0) return LeadByte{3, byte & 0x0FU, 0x800};
  if ((byte & 0xF8U) == 0xF0) return LeadByte{4, byte & 0x07U, 0x10000};
  // A continuation byte (0x80 to 0xBF) or 0xF8 and above cannot start a character.
  return std::nullopt;
}

}  // namespace

std::optional<Utf8Char> decode_utf8(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto lead = read_lead(static_cast<unsigned char>(text[0]));
  // Checking the size here keeps the loop within `text`.
  if (!lead || text.size() < lead->length) return std::nullopt;
  char32_t code_point = lead->bits;
  for (std::size_t i = 1; i < lead->length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0U) != 0x80) return std::nullopt;
    // E2 82 AC goes 0x2, 0x82, 0x20AC.
    code_point = (code_point << 6U) | (byte & 0x3FU);
  }
  const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
  // C0 80 gives 0, below 0x80, so it is refused.
  if (code_point < lead->smallest || surrogate || code_point > 0x10FFFF) return std::nullopt;
  return Utf8Char{code_point, lead->length};
}

}  // namespace caserun
