#include "caserun/output.h"

#include <iostream>

#include "caserun/capture.h"

namespace caserun {

std::ostream& out() {
  std::ostream* stream = case_stream(Stream::out);
  return stream != nullptr ? *stream : std::cout;
}

std::ostream& err() {
  std::ostream* stream = case_stream(Stream::err);
  return stream != nullptr ? *stream : std::cerr;
}

}  // namespace caserun
