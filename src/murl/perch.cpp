#include "murl/perch.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "support/whole_file.h"

namespace murl {
namespace {

// A perch record is a few hundred bytes; a huge one is not trusted to be parsed.
constexpr std::size_t kMaxRecordBytes = std::size_t{64} * 1024;

// The entries of murlery, in byte order of their names; with `links`, links to directories too.
std::vector<std::filesystem::path> perch_directories(const std::filesystem::path& murlery,
                                                     bool links) {
  std::vector<std::filesystem::path> directories;
  std::error_code error;
  for (std::filesystem::directory_iterator it(murlery, error), end; !error && it != end;
       it.increment(error)) {
    // A link is no perch: murl would write its spool wherever the link points.
    const bool directory =
        it->symlink_status(error).type() == std::filesystem::file_type::directory;
    if (directory || (links && it->is_directory(error))) directories.push_back(it->path());
  }
  std::sort(directories.begin(), directories.end());
  return directories;
}

// Why `directory` cannot be a perch whatever its record says: it is no directory, which among
// murlery's entries means a link to one (murl would write wherever it points), or it is not
// ready. None when it can be one.
std::optional<std::string_view> why_no_perch(const std::filesystem::path& directory) {
  std::error_code error;
  if (std::filesystem::symlink_status(directory, error).type() !=
      std::filesystem::file_type::directory) {
    return "a symbolic link";
  }
  if (!std::filesystem::is_regular_file(directory / "ready", error)) return "not ready";
  return std::nullopt;
}

std::optional<std::string> record_mode(const std::filesystem::path& directory,
                                       std::string_view session_id) {
  const auto text = support::read_small_file(directory / "info.json", kMaxRecordBytes);
  return text && *text ? mode_if_session(**text, session_id) : std::nullopt;
}

}  // namespace

std::optional<std::string> mode_if_session(std::string_view record, std::string_view session_id) {
  const auto json = nlohmann::json::parse(record, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  const auto session = json.find("session_id");
  if (session == json.end() || !session->is_string() ||
      session->get_ref<const std::string&>() != session_id) {
    return std::nullopt;
  }
  const auto mode = json.find("mode");
  return mode != json.end() && mode->is_string() ? mode->get<std::string>() : std::string();
}

std::optional<std::string> perch_mode(const std::filesystem::path& directory,
                                      std::string_view session_id) {
  if (why_no_perch(directory)) return std::nullopt;
  return record_mode(directory, session_id);
}

std::filesystem::path murlery_path(const std::filesystem::path& home) { return home / "murlery"; }

bool is_ready_perch(const std::filesystem::path& directory) { return !why_no_perch(directory); }

bool is_perch_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && !name.contains('/') &&
         !name.contains('\0');
}

std::optional<Perch> find_perch(const std::filesystem::path& home, std::string_view session_id) {
  if (session_id.empty()) return std::nullopt;
  for (const auto& directory : perch_directories(murlery_path(home), /*links=*/false)) {
    if (auto mode = perch_mode(directory, session_id)) {
      return Perch{directory.filename().string(), directory, std::move(*mode)};
    }
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> passed_over_perches(
    const std::filesystem::path& home, std::string_view session_id) {
  std::vector<std::pair<std::string, std::string>> passed_over;
  if (session_id.empty()) return passed_over;
  for (const auto& directory : perch_directories(murlery_path(home), /*links=*/true)) {
    if (!record_mode(directory, session_id)) continue;
    if (const auto why = why_no_perch(directory)) {
      passed_over.emplace_back(directory.filename().string(), *why);
    }
  }
  return passed_over;
}

}  // namespace murl
