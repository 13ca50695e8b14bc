#include "murl/perch_index.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "murl/atomic_file.h"
#include "murl/bounded_read.h"

namespace murl {
namespace {

// Perch names are directory names; anything longer than a file name cannot be one.
constexpr std::size_t kMaxNameBytes = 255;

// 64-bit FNV-1a: stable across builds; a collision only costs a scan, since hits are verified.
std::string entry_name(std::string_view session_id) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const unsigned char byte : session_id) {
    hash = (hash ^ byte) * 1099511628211ULL;
  }
  char name[17];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  return name;
}

// The index lies in the user's home and is not trusted to name anything but a perch directory.
bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && !name.contains('/') &&
         !name.contains('\0');
}

std::optional<Perch> remembered(const std::filesystem::path& home, std::string_view session_id) {
  const auto name = read_bounded(perch_index_path(home) / entry_name(session_id), kMaxNameBytes);
  if (!name || !is_plain_name(*name)) return std::nullopt;
  const auto directory = murlery_path(home) / *name;
  auto mode = perch_mode(directory, session_id);
  if (!mode) return std::nullopt;
  return Perch{*name, directory, std::move(*mode)};
}

void remember(const std::filesystem::path& home, std::string_view session_id, const Perch& perch) {
  const auto index = perch_index_path(home);
  ::mkdir(index.c_str(), 0777);  // exists already, or the write below fails quietly
  (void)replace_file(index / entry_name(session_id), perch.name);
}

}  // namespace

std::filesystem::path perch_index_path(const std::filesystem::path& home) {
  return home / ".murl-perch-index";
}

std::optional<Perch> find_perch_indexed(const std::filesystem::path& home,
                                        std::string_view session_id) {
  if (session_id.empty()) return std::nullopt;
  if (auto perch = remembered(home, session_id)) return perch;
  auto perch = find_perch(home, session_id);
  if (perch) remember(home, session_id, *perch);
  return perch;
}

}  // namespace murl
