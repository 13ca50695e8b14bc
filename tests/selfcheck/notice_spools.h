// The stand-in's access to the spools a run left under home/murlery/<perch>/spool.db: it edits
// the version-change notices in them with SQL and reads the newest one back. Any failure throws:
// a fault that cannot be injected must not pass for a fault that was.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace selfcheck {

// Every spool directly under home/murlery/*/, in byte order of the perch names.
std::vector<std::filesystem::path> spools_under(const std::filesystem::path& home);

// Runs one SQL statement on every spool under the home; `parameter` is bound to ?1 when the
// statement has it.
void edit_spools(const std::filesystem::path& home, std::string_view sql,
                 std::string_view parameter = {});

// The body of the newest version-change notice in the first spool that holds one.
std::optional<std::string> latest_notice(const std::filesystem::path& home);

// Creates a spool at `spool`, its directory included, holding one version-change notice.
void plant_notice(const std::filesystem::path& spool, std::string_view body);

}  // namespace selfcheck
