#include "murl/perch.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "murl/bounded_read.h"

namespace murl {
namespace {

// A perch record is a few hundred bytes; a huge one is not trusted to be parsed.
constexpr std::size_t kMaxRecordBytes = 64 * 1024;

std::vector<std::filesystem::path> perch_directories(const std::filesystem::path& murlery) {
  std::vector<std::filesystem::path> directories;
  std::error_code error;
  for (std::filesystem::directory_iterator it(murlery, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_directory(error)) directories.push_back(it->path());
  }
  std::sort(directories.begin(), directories.end());
  return directories;
}

// The record's mode when it names `session_id`.
std::optional<std::string> mode_if_session(const std::filesystem::path& directory,
                                           std::string_view session_id) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(directory / "ready", error)) return std::nullopt;
  const auto text = read_bounded(directory / "info.json", kMaxRecordBytes);
  if (!text) return std::nullopt;
  const auto record = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!record.is_object()) return std::nullopt;
  const auto session = record.find("session_id");
  if (session == record.end() || !session->is_string() ||
      session->get_ref<const std::string&>() != session_id) {
    return std::nullopt;
  }
  const auto mode = record.find("mode");
  return mode != record.end() && mode->is_string() ? mode->get<std::string>() : std::string();
}

}  // namespace

std::filesystem::path murlery_path(const std::filesystem::path& home) { return home / "murlery"; }

std::optional<Perch> find_perch(const std::filesystem::path& home, std::string_view session_id) {
  if (session_id.empty()) return std::nullopt;
  for (const auto& directory : perch_directories(murlery_path(home))) {
    if (auto mode = mode_if_session(directory, session_id)) {
      return Perch{directory.filename().string(), directory, std::move(*mode)};
    }
  }
  return std::nullopt;
}

}  // namespace murl
