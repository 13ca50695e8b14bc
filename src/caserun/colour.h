// The colours of the verdicts, as the Rust test harness shows them: ok and '.' green, FAILED and
// 'F' red, ignored and 'i' yellow, in the pretty and terse formats' result lines, marks and words.
// The json and junit formats, read by programs, are never coloured.
#pragma once

#include <string>
#include <string_view>

#include "caserun/options.h"

namespace caserun {

enum class Colour { green, red, yellow };

// The text between the ANSI escape that sets the colour and the one that resets it.
std::string coloured(std::string_view text, Colour colour);

// Whether to colour: always and never say so; auto colours only a terminal that has colours (TERM
// set, not empty and not "dumb"), and not when NO_COLOR holds a non-empty value (`no_color` and
// `term` are the variables' values, null when unset). A command-line choice overrides NO_COLOR,
// as the NO_COLOR convention asks.
bool wants_colour(ColorChoice choice, bool output_is_terminal, const char* no_color,
                  const char* term);

}  // namespace caserun
