#include "caserun/output.h"

#include <iostream>
#include <mutex>

#include "caserun/capture.h"

namespace caserun {

namespace {

// One lock for both streams: when they share a terminal, a line of one must not split the other.
std::mutex console_mutex;

}  // namespace

void write_console(Console target, std::string_view text) {
  std::ostream& stream = target == Console::standard_output ? std::cout : std::cerr;
  const std::scoped_lock lock(console_mutex);
  stream << text;
  stream.flush();
}

std::ostream& out() {
  std::ostream* stream = case_stream(Stream::out);
  return stream != nullptr ? *stream : std::cout;
}

std::ostream& err() {
  std::ostream* stream = case_stream(Stream::err);
  return stream != nullptr ? *stream : std::cerr;
}

}  // namespace caserun
