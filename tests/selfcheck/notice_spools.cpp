/*
 * Finds the spool databases below a home, runs SQL on them, and turns each failed support::Result
 * or Status into an exception. Editing and reading both start from the sorted list of
 * spools_under, so they visit spools in the same order. Each spool is opened for one statement
 * within a single expression.
 */
#include "selfcheck/notice_spools.h"

#include <algorithm>
#include <stdexcept>

#include "test_support/spool.h"

namespace selfcheck {
namespace {

template <typename T>
T must(support::Result<T> result) {
  if (!result) throw std::runtime_error(result.message());
  return std::move(*result);
}

void must(const support::Status& status) {
  if (!status) throw std::runtime_error(status.message());
}

}  // namespace

std::vector<std::filesystem::path> spools_under(const std::filesystem::path& home) {
  std::vector<std::filesystem::path> spools;
  std::error_code error;
  // A missing murlery directory sets `error` at once and gives an empty list. A failed look at one
  // spool does not stop the loop, since increment overwrites `error` before the condition reads
  // it.
  for (std::filesystem::directory_iterator perch(home / "murlery", error), end;
       !error && perch != end; perch.increment(error)) {
    const std::filesystem::path spool = perch->path() / "spool.db";
    if (std::filesystem::is_regular_file(spool, error)) spools.push_back(spool);
  }
  // Directory order is unspecified; latest_notice needs a stable first spool.
  std::ranges::sort(spools);
  return spools;
}

void edit_spools(const std::filesystem::path& home, std::string_view sql,
                 std::string_view parameter) {
  for (const std::filesystem::path& spool : spools_under(home)) {
    must(must(test_support::Spool::open(spool)).execute(sql, parameter));
  }
}

std::optional<std::string> latest_notice(const std::filesystem::path& home) {
  for (const std::filesystem::path& spool : spools_under(home)) {
    auto bodies = must(must(test_support::Spool::open(spool))
                           .texts("SELECT body FROM messages WHERE from_id = 'version-change' "
                                  "ORDER BY id DESC LIMIT 1"));
    // A null body counts as no notice, so the search moves to the next spool.
    if (!bodies.empty() && bodies.front()) return std::move(bodies.front());
  }
  return std::nullopt;
}

void plant_notice(const std::filesystem::path& spool, std::string_view body) {
  must(must(test_support::Spool::create(spool))
           .execute("CREATE TABLE messages (id INTEGER PRIMARY KEY, from_id TEXT NOT NULL, body "
                    "TEXT); INSERT INTO messages (from_id, body) VALUES ('version-change', ?1)",
                    body));
}

}  // namespace selfcheck
