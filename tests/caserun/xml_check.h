// A strict check of the XML the junit format writes: one root element, properly nested and
// closed tags, quoted attributes, only the five named entities and character references, no
// raw markup characters in text, and only characters XML 1.0 allows. It knows no DOCTYPE,
// comments or CDATA, which the runner never writes.
#pragma once

#include <string_view>

#include "support/result.h"

namespace caserun_checks {

// What is wrong with the document, and at which byte offset.
support::Status check_xml(std::string_view document);

}  // namespace caserun_checks
