// The changelog the checks and the suite lay out: releases 1.10.10 down to 1.10.5, a day apart.
#pragma once

#include <string_view>

namespace test_support {

inline constexpr std::string_view kFixtureChangelog =
    "# Changelog\n\n"
    "## [1.10.10] - 2026-05-16\n\n- Multi-step test entry for 1.10.10.\n\n"
    "## [1.10.9] - 2026-05-15\n\n- Entry for 1.10.9.\n\n"
    "## [1.10.8] - 2026-05-14\n\n- Entry for 1.10.8.\n\n"
    "## [1.10.7] - 2026-05-13\n\n- Entry for 1.10.7.\n\n"
    "## [1.10.6] - 2026-05-12\n\n- Entry for 1.10.6.\n\n"
    "## [1.10.5] - 2026-05-11\n\n- Entry for 1.10.5.\n";

}  // namespace test_support
