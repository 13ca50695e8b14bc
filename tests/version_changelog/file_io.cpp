/*
 * Wraps file writes so that an error ends the case, and answers existence checks with a single
 * stat call.
 */
#include "version_changelog/file_io.h"

#include <sys/stat.h>

#include "caserun/check.h"
#include "support/whole_file.h"

namespace version_changelog {

void write_file_or_stop(const std::filesystem::path& path, std::string_view bytes) {
  caserun::require_ok(support::write_file(path, bytes));
}

bool has_metadata(const std::filesystem::path& path) {
  struct stat metadata {};
  return ::stat(path.c_str(), &metadata) == 0;
}

}  // namespace version_changelog
