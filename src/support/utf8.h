// UTF-8, read one character at a time and written from a code point: the one decoder of every
// room, for what must escape, replace or keep whole what is not valid text (report forms,
// diagnostics, output cut at a limit, JSON escapes).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace support {

struct Utf8Char {
  char32_t code_point;
  std::size_t length;  // bytes taken from the text, 1 to 4
};

// The length of the sequence that `lead` begins, by its high bits alone (1 to 4), or 0 for a byte
// that begins none (a continuation byte, or F8 to FF).
constexpr std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0U) == 0xC0) return 2;
  if ((lead & 0xF0U) == 0xE0) return 3;
  if ((lead & 0xF8U) == 0xF0) return 4;
  return 0;
}

constexpr bool is_utf8_continuation(unsigned char byte) { return (byte & 0xC0U) == 0x80; }

// The character at the start of `text`, or none when it does not start with a complete, shortest
// form encoding of a Unicode scalar value (so surrogates and overlong forms are refused).
inline std::optional<Utf8Char> decode_utf8(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const std::size_t length = utf8_sequence_length(static_cast<unsigned char>(text[0]));
  if (length == 0 || text.size() < length) return std::nullopt;
  static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};  // below: overlong
  char32_t code_point = static_cast<unsigned char>(text[0]) & kLeadBits[length];
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!is_utf8_continuation(byte)) return std::nullopt;
    code_point = (code_point << 6U) | (byte & 0x3FU);
  }
  const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
  if (code_point < kSmallest[length] || surrogate || code_point > 0x10FFFF) return std::nullopt;
  return Utf8Char{code_point, length};
}

// Appends the UTF-8 form of `code_point` (at most U+10FFFF) to `out`.
inline void append_utf8(char32_t code_point, std::string& out) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace support
