/*
 * Lays out a temporary home directory and reads back what a run left in it. A failed write stops
 * the case, while a failed read comes back as none, false or an empty list, so callers can check
 * for absence directly. Perches sit under murlery/, where spool_path looks for their spools.
 */
#include "test_support/home_fixture.h"

#include "caserun/check.h"
#include "support/whole_file.h"
#include "test_support/spool.h"

namespace test_support {

Home::Home() : dir_(caserun::require_ok(caserun::TempDir::create("murl-home-"))) {}

void Home::add_perch(std::string_view name, std::string_view info_json, bool ready) const {
  const auto directory = path() / "murlery" / name;
  std::filesystem::create_directories(directory);
  if (ready) write("murlery/" + std::string(name) + "/ready", "");
  write("murlery/" + std::string(name) + "/info.json", info_json);
}

void Home::write(std::string_view relative, std::string_view content) const {
  CHECK_MSG(support::write_file(path() / relative, content).ok(),
            "could not write " + std::string(relative));
}

std::optional<std::string> Home::read(std::string_view relative) const {
  auto content = support::read_file(path() / relative);
  if (!content) return std::nullopt;
  return std::move(*content);
}

bool Home::exists(std::string_view relative) const {
  std::error_code error;
  // The error_code overload does not throw for a path that cannot be examined; it counts as
  // absent.
  return std::filesystem::exists(path() / relative, error);
}

std::vector<std::string> Home::version_change_bodies(std::string_view perch) const {
  std::vector<std::string> bodies;
  const auto spool = Spool::open(spool_path(path(), perch));
  if (!spool) return bodies;
  auto column =
      spool->texts("SELECT body FROM messages WHERE from_id = 'version-change' ORDER BY id");
  if (!column) return bodies;
  // A body without text still takes a place in the list, so version_change_rows counts its row.
  for (auto& body : *column) bodies.push_back(body ? std::move(*body) : std::string());
  return bodies;
}

// The arguments are pasted in without JSON escaping, so they must not hold quotes or backslashes.
std::string perch_record(std::string_view session_id, std::string_view mode) {
  return R"({"murl_id":"p","mode":")" + std::string(mode) + R"(","session_id":")" +
         std::string(session_id) + R"("})";
}

}  // namespace test_support
