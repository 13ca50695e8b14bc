/*
 * Writes and reads the sentinel file, whose location comes from sentinel_path for writers and
 * reader alike. write_sentinel wraps a version in JSON and passes it to write_raw_sentinel.
 */
#include "version_changelog/sentinel_file.h"

#include <utility>

#include "support/result.h"
#include "support/whole_file.h"
#include "version_changelog/file_io.h"
#include "version_changelog/text.h"

namespace version_changelog {
namespace {

std::filesystem::path sentinel_path(const std::filesystem::path& home) {
  return home / "last-seen-version.json";
}

}  // namespace

void write_sentinel(const std::filesystem::path& home, std::string_view version) {
  // The version is not escaped, so it must hold no quote, backslash or control character if the
  // result is to be valid JSON.
  write_raw_sentinel(home, "{\"version\":\"" + std::string(version) + "\"}");
}

void write_raw_sentinel(const std::filesystem::path& home, std::string_view contents) {
  write_file_or_stop(sentinel_path(home), contents);
}

std::optional<std::string> read_sentinel(const std::filesystem::path& home) {
  support::Result<std::string> contents = support::read_file(sentinel_path(home));
  // Callers cannot tell an unreadable file from one with invalid UTF-8.
  if (!contents || !is_valid_utf8(*contents)) return std::nullopt;
  return std::move(contents).value();
}

}  // namespace version_changelog
