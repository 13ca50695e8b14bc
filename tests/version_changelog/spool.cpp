/*
 * Both reads build the path, open the spool and run one fixed query limited to rows from
 * 'version-change', and each step that gives nothing ends the read early.
 */
#include "version_changelog/spool.h"

#include "test_support/spool.h"
#include "version_changelog/text.h"

namespace version_changelog {
namespace {

constexpr std::string_view kLatestBodySql =
    "SELECT body FROM messages WHERE from_id = 'version-change' ORDER BY id DESC LIMIT 1";
constexpr std::string_view kCountSql =
    "SELECT COUNT(*) FROM messages WHERE from_id = 'version-change'";

}  // namespace

std::optional<std::string> latest_version_change_body(const std::filesystem::path& home,
                                                      std::string_view murl_id) {
  const auto spool = test_support::Spool::open(spool_path(home, murl_id));
  if (!spool) return std::nullopt;
  auto bodies = spool->texts(kLatestBodySql);
  if (!bodies || bodies->empty()) return std::nullopt;
  // The query's LIMIT 1 means the front entry is the newest message; the entry itself can still be
  // none.
  std::optional<std::string>& body = bodies->front();
  if (!body || !is_valid_utf8(*body)) return std::nullopt;
  // `body` is a reference into `bodies`, so without the move the string would be copied.
  return std::move(body);
}

std::int64_t version_change_count(const std::filesystem::path& home, std::string_view murl_id) {
  const auto spool = test_support::Spool::open(spool_path(home, murl_id));
  if (!spool) return 0;
  const auto count = spool->integer(kCountSql);
  return count ? *count : 0;
}

}  // namespace version_changelog
