/*
 * Builds a real SQLite database first and then overwrites part of it, so the damage sits behind a
 * genuine header.
 */
#include "damaged_spool.h"

#include <filesystem>
#include <string>

#include "caserun/check.h"
#include "test_support/spool.h"

namespace hostile {

void damage_spool(const test_support::Home& home, std::string_view perch) {
  const auto spool = test_support::spool_path(home.path(), perch);
  caserun::require_ok(caserun::require_ok(test_support::Spool::create(spool))
                          .execute("CREATE TABLE messages (id INTEGER PRIMARY KEY, body TEXT)"));
  const auto relative = std::filesystem::relative(spool, home.path()).string();
  auto bytes = home.read(relative).value_or(std::string());
  // SQLite's file header fills bytes 0 to 99, so garbling starts at 100; a shorter file ends it
  // early.
  for (std::size_t at = 100; at < 4096 && at < bytes.size(); ++at) bytes[at] = '\xa5';
  home.write(relative, bytes);
}

}  // namespace hostile
