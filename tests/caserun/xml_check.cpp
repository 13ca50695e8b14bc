/*
 * Checks a document by recursive descent over one byte cursor, position_. A first pass decodes the
 * whole text and refuses disallowed characters, so the second can step through it byte by byte.
 * That second pass skips a declaration, then reads one root element: element() takes the opening
 * tag and its attributes, content() takes what follows and calls element() again for a nested one.
 * The first failure travels back up unchanged as a Status. A reader serves one check, since the
 * cursor is not reset.
 */
#include "xml_check.h"

#include <cctype>
#include <set>
#include <string>

#include "support/utf8.h"

namespace caserun_checks {
namespace {

bool allowed_in_xml(unsigned long code_point) {
  return code_point == 0x9 || code_point == 0xA || code_point == 0xD ||
         (code_point >= 0x20 && code_point <= 0xD7FF) ||
         (code_point >= 0xE000 && code_point <= 0xFFFD) ||
         (code_point >= 0x10000 && code_point <= 0x10FFFF);
}

bool is_name_start(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_' || c == ':';
}

bool is_name_part(char c) {
  return is_name_start(c) || std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '-' ||
         c == '.';
}

// Takes what stands between '&' and ';'. "#x9" is read as hexadecimal 9, a tab, and accepted; "#1"
// is read as decimal 1 and refused, since a reference may not name a character that XML forbids.
bool is_character_reference(std::string_view reference) {
  if (!reference.starts_with('#')) return false;
  const bool hex = reference.starts_with("#x");
  const std::string_view digits = reference.substr(hex ? 2 : 1);
  // std::stoul throws on no digits and on overflow; one to six digits rule out both, FFFFFF being
  // the largest value.
  if (digits.empty() || digits.size() > 6) return false;
  for (const char c : digits) {
    const bool digit = hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                           : std::isdigit(static_cast<unsigned char>(c)) != 0;
    if (!digit) return false;
  }
  return allowed_in_xml(std::stoul(std::string(digits), nullptr, hex ? 16 : 10));
}

class XmlReader {
 public:
  explicit XmlReader(std::string_view document) : document_(document) {}

  support::Status check() {
    if (auto status = check_characters(); !status) return status;
    if (rest().starts_with("<?xml")) {
      const auto end = document_.find("?>");
      if (end == std::string_view::npos) return failure("unclosed XML declaration");
      position_ = end + 2;
    }
    skip_space();
    if (!rest().starts_with('<')) return failure("no root element");
    if (auto status = element(); !status) return status;
    skip_space();
    if (position_ != document_.size()) return failure("content after the root element");
    return {};
  }

 private:
  std::string_view rest() const { return document_.substr(position_); }

  support::Status failure(const std::string& what) const {
    // The offset is the cursor's place, which can be past the culprit: a repeated attribute is
    // reported just after its name.
    return support::Error{what + " at byte " + std::to_string(position_)};
  }

  bool consume(std::string_view expected) {
    if (!rest().starts_with(expected)) return false;
    position_ += expected.size();
    return true;
  }

  bool skip_space() {
    const std::size_t start = position_;
    while (position_ < document_.size() &&
           std::string_view(" \t\r\n").find(document_[position_]) != std::string_view::npos) {
      ++position_;
    }
    return position_ != start;
  }

  // Gives an empty string and leaves the cursor in place when no name starts here; the callers
  // turn that into their own errors.
  std::string read_name() {
    const std::size_t start = position_;
    if (position_ < document_.size() && is_name_start(document_[position_])) ++position_;
    while (position_ > start && position_ < document_.size() &&
           is_name_part(document_[position_])) {
      ++position_;
    }
    return std::string(document_.substr(start, position_ - start));
  }

  support::Status check_characters() const {
    std::string_view text = document_;
    while (!text.empty()) {
      const auto character = support::decode_utf8(text);
      if (!character || !allowed_in_xml(character->code_point)) {
        return support::Error{"a byte that is not an allowed UTF-8 character at byte " +
                              std::to_string(document_.size() - text.size())};
      }
      text.remove_prefix(character->length);
    }
    return {};
  }

  support::Status element() {
    ++position_;  // '<'
    const std::string name = read_name();
    if (name.empty()) return failure("element without a name");
    std::set<std::string> attributes;
    for (;;) {
      // Noted before the tag's end is tried, because "/>" and ">" need no space but an attribute
      // does.
      const bool spaced = skip_space();
      if (consume("/>")) return {};
      if (consume(">")) break;
      if (!spaced) return failure("no space before an attribute of '" + name + "'");
      if (auto status = attribute(attributes); !status) return status;
    }
    return content(name);
  }

  support::Status content(const std::string& name) {
    for (;;) {
      if (position_ >= document_.size()) return failure("'" + name + "' is not closed");
      // Must come before the test for '<', or element() would take the closing tag for a nested
      // element without a name.
      if (consume("</")) {
        const std::string closing = read_name();
        skip_space();
        if (closing != name || !consume(">")) return failure("bad closing tag for '" + name + "'");
        return {};
      }
      if (rest().starts_with('<')) {
        if (auto status = element(); !status) return status;
        continue;
      }
      if (rest().starts_with("]]>")) return failure("']]>' in text");
      if (auto status = character_or_reference(); !status) return status;
    }
  }

  support::Status attribute(std::set<std::string>& seen) {
    const std::string name = read_name();
    if (name.empty()) return failure("attribute without a name");
    if (!seen.insert(name).second) return failure("attribute '" + name + "' given twice");
    if (!consume("=\"")) return failure("attribute '" + name + "' without a quoted value");
    // Trying the closing quote first lets an empty value pass and ends the loop before the quote
    // is read as text.
    while (!consume("\"")) {
      if (position_ >= document_.size()) return failure("unclosed value of '" + name + "'");
      if (rest().starts_with('<')) return failure("'<' in the value of '" + name + "'");
      if (auto status = character_or_reference(); !status) return status;
    }
    return {};
  }

  // The caller makes sure that a byte is left. A character of several bytes takes several calls,
  // which works because none of its bytes equals an ASCII delimiter.
  support::Status character_or_reference() {
    if (!rest().starts_with('&')) {
      ++position_;
      return {};
    }
    const auto end = document_.find(';', position_);
    if (end == std::string_view::npos) return failure("unterminated reference");
    // For "&lt;" at byte 10, end is 13, so this takes 2 bytes from byte 11, and the cursor then
    // moves on to 14.
    const std::string_view reference = document_.substr(position_ + 1, end - position_ - 1);
    static const std::set<std::string_view> entities = {"amp", "lt", "gt", "quot", "apos"};
    if (!entities.contains(reference) && !is_character_reference(reference)) {
      return failure("unknown reference '&" + std::string(reference) + ";'");
    }
    position_ = end + 1;
    return {};
  }

  std::string_view document_;
  std::size_t position_ = 0;
};

}  // namespace

support::Status check_xml(std::string_view document) { return XmlReader(document).check(); }

}  // namespace caserun_checks
