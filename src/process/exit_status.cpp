/*
 * Words a child's end as text, by its signal if there is one, else by its exit code.
 */
#include "process/exit_status.h"

#include <cstring>

namespace process {

std::string debug_form(const ExitStatus& status) {
  if (!status.signal()) return "exit status: " + std::to_string(status.code());
  const int signal = *status.signal();
  std::string form = "signal: " + std::to_string(signal);
  // Real-time signals have no abbreviation.
  if (const char* name = sigabbrev_np(signal); name != nullptr) {
    // sigabbrev_np gives "KILL" for 9, without the prefix.
    form += " (SIG" + std::string(name) + ")";
  }
  return form;
}

}  // namespace process
