// Perches: the working directories of murl instances, "murlery/<name>/" under the home, each
// holding a "ready" marker and an "info.json" record with the instance's `session_id` and `mode`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murl {

struct Perch {
  std::string name;  // the directory's own name: the only text that goes into paths
  std::filesystem::path directory;
  std::string mode;  // from info.json; empty when absent
};

// The `mode` of a perch record (info.json text) that names `session_id`, empty when it has none;
// none when the text is no JSON object or names another session.
std::optional<std::string> mode_if_session(std::string_view record, std::string_view session_id);

// The mode of the perch in `directory` when it is a directory (not a link to one), is ready, and
// its record names `session_id`.
std::optional<std::string> perch_mode(const std::filesystem::path& directory,
                                      std::string_view session_id);

std::filesystem::path murlery_path(const std::filesystem::path& home);

// Whether `directory` is a perch that can take a notice: a directory (not a link to one) that is
// ready, whatever session its record names.
bool is_ready_perch(const std::filesystem::path& directory);

// Whether `name`, read from a file murl does not trust, can only name a directory in murlery: not
// empty, ".", ".." or anything with a slash or a NUL.
bool is_perch_name(std::string_view name);

// The perch whose info.json records `session_id`, or none. An empty session id matches nothing.
// Perches are tried in byte order of their names, so the same home always gives the same perch.
// A perch directory that is a symbolic link is not a perch: murl writes nothing through a link.
std::optional<Perch> find_perch(const std::filesystem::path& home, std::string_view session_id);

// For telling a person why a session has no perch: the names of directories under murlery whose
// record names `session_id` although find_perch passes them by, each with why ("not ready", "a
// symbolic link").
std::vector<std::pair<std::string, std::string>> passed_over_perches(
    const std::filesystem::path& home, std::string_view session_id);

}  // namespace murl
