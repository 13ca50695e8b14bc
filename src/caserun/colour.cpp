/*
 * Wraps text in ANSI colour escapes and decides whether to do so from the arguments alone, without
 * reading the environment or the terminal itself.
 */
#include "caserun/colour.h"

namespace caserun {
namespace {

std::string_view set_colour(Colour colour) {
  switch (colour) {
    case Colour::green:
      return "\x1b[32m";
    case Colour::red:
      return "\x1b[31m";
    case Colour::yellow:
      // Yellow leaves the switch for the final return, so every path returns a sequence.
      break;
  }
  return "\x1b[33m";
}

constexpr std::string_view kReset = "\x1b[0m";

}  // namespace

std::string coloured(std::string_view text, Colour colour) {
  std::string dressed(set_colour(colour));
  dressed += text;
  dressed += kReset;
  return dressed;
}

bool wants_colour(ColorChoice choice, bool output_is_terminal, const char* no_color,
                  const char* term) {
  switch (choice) {
    case ColorChoice::always:
      return true;
    case ColorChoice::never:
      return false;
    case ColorChoice::automatic:
      break;
  }
  const bool colour_refused = no_color != nullptr && *no_color != '\0';
  // The null test must come first, since building a string_view from a null pointer is undefined.
  const bool colour_terminal = term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
  return output_is_terminal && colour_terminal && !colour_refused;
}

}  // namespace caserun
