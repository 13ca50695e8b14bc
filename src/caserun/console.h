// The process's standard output and standard error as the runner shares them between threads:
// every write goes out whole and flushed, so lines from different threads never mix.
#pragma once

#include <string_view>

namespace caserun {

enum class Console { standard_output, standard_error };

void write_console(Console target, std::string_view text);

}  // namespace caserun
