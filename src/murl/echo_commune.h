// The echo commune of a live perch: when an idle run announced nothing, a live perch that has a
// psyche perch ("<name>-psyche") beside it gets its psyche told that the turn is done, through
// the marker ".more-done" in the psyche perch.
#pragma once

#include <filesystem>
#include <optional>

#include "murl/perch.h"
#include "support/result.h"

namespace murl {

// The psyche perch of `perch`: "<name>-psyche" beside it, a directory (not a link), when `perch`
// is live; else none.
std::optional<std::filesystem::path> psyche_perch(const std::filesystem::path& home,
                                                  const Perch& perch);

// Leaves the marker when `perch` is live and its psyche perch exists; otherwise does nothing.
// Starts no process.
support::Status spawn_echo_commune_if_live(const std::filesystem::path& home, const Perch& perch);

}  // namespace murl
